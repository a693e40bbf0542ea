#include "cli/console.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <iostream>

#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif
#include "fs/path_helpers.h"
#include "fs/process_signals.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaloom::cli {
namespace {

namespace stdfs = std::filesystem;

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
}

// The engine's descriptions start a sentence ("Cannot read 'b.wav': ..."); on a command line
// they follow "tessaloom-mix: " in lower case.
std::string LowerFirst(std::string text) {
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text.front()))) {
        text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    }
    return text;
}

// What a path names, when it is not a regular file or a folder.
std::string KindOf(const stdfs::file_status& status) {
    switch (status.type()) {
        case stdfs::file_type::fifo:
            return "a pipe (FIFO)";
        case stdfs::file_type::socket:
            return "a socket";
        case stdfs::file_type::character:
            return "a character device";
        case stdfs::file_type::block:
            return "a block device";
        default:
            return "not a regular file";
    }
}

}  // namespace

void Complain(const std::string& text) {
    std::cerr << "tessaloom-mix: " << text << "\n";
}

std::string StepText(const StepFailure& failure, bool verbose) {
    std::string text = LowerFirst(failure.description);
    if (verbose) {
        text += " (" + std::string(kMergeWaveLocation) + "at line " + std::to_string(failure.line) +
                ")";
    }
    return text;
}

std::string InputProblem(const MixSource& source) {
    const std::string& path = source.path();
    const WaveInfo& info = source.info();
    if (!source.isOpen()) {
        std::error_code error;
        if (stdfs::is_directory(path, error)) {
            return "'" + path + "' is a folder, not a WAV file";
        }
        if (!stdfs::exists(path, error) && !stdfs::is_symlink(path, error)) {
            return "'" + path + "': no such file";
        }
        const stdfs::file_status status = stdfs::status(path, error);
        if (!error && status.type() != stdfs::file_type::regular) {
            return "'" + path + "' is " + KindOf(status) +
                   ", not a WAV file; tessaloom-mix reads files only, not pipes or devices";
        }
        return source.openProblem().empty() ? "'" + path + "' cannot be opened"
                                            : LowerFirst(source.openProblem());
    }
    if (source.headerFailed() || !info.opened) {
        return "cannot read the header of '" + path + "'";
    }
    if (!info.riffWave) {
#ifdef TESSALOOM_CONVERT
        // Any other sound file libsndfile reads (RF64, Wave64, AIFF, FLAC, Ogg...) is converted.
        if (source.size() == 0) {
            return "'" + path + "' is empty (0 bytes), not a RIFF/WAVE file nor another sound file";
        }
        const SoundInfo sound = InspectSound(source);
        if (sound.readable) {
            return {};
        }
        std::string reason = LowerFirst(sound.problem);
        while (!reason.empty() && reason.back() == '.') {
            reason.pop_back();
        }
        return "'" + path +
               "' is not a RIFF/WAVE file nor another sound file tessaloom-mix reads (" + reason +
               ")";
#else
        return "'" + path + "' is not a RIFF/WAVE file";
#endif
    }
    if (!info.hasData) {
        return "'" + path + "' has no data chunk";
    }
    return {};
}

std::string OutputProblem(const std::string& output, bool folderMustExist) {
    std::error_code error;
    if (output.empty()) {
        return "the output path is empty";
    }
    if (output.back() == '/' || output.back() == stdfs::path::preferred_separator) {
        std::string file = output;
        while (file.size() > 1 &&
               (file.back() == '/' || file.back() == stdfs::path::preferred_separator)) {
            file.pop_back();
        }
        if (stdfs::is_directory(ToPath(output), error)) {
            return "the output '" + output + "' is a folder; give a file name";
        }
        return "the output '" + output + "' ends with '/'; give a file name such as '" + file + "'";
    }
    if (stdfs::is_directory(ToPath(output), error)) {
        return "the output '" + output + "' is a folder; give a file name";
    }
    const stdfs::file_status status = stdfs::status(ToPath(output), error);
    if (!error && stdfs::exists(status) && status.type() != stdfs::file_type::regular) {
        return "the output '" + output + "' is " + KindOf(status) +
               "; tessaloom-mix writes WAV files only: give the path of a file";
    }
    if (folderMustExist) {
        const stdfs::path folder = ToPath(output).parent_path();
        if (!folder.empty() && !stdfs::is_directory(folder, error)) {
            return "the output folder '" + FromPath(folder) + "' does not exist";
        }
    }
    return {};
}

std::string FormatText(const WaveInfo& info) {
    const auto& h = info.header;
    return std::to_string(h.SampleRate) + " Hz, " + std::to_string(h.Channels) +
           (h.Channels == 1 ? " channel, " : " channels, ") + std::to_string(h.BitsPerSample) +
           "-bit";
}

std::string NonsenseFormat(const std::string& path, const WaveInfo& info) {
    const auto& h = info.header;
    if (h.Channels > 0 && h.SampleRate > 0 && h.BitsPerSample > 0 && h.BitsPerSample % 8 == 0 &&
        h.BitsPerSample <= 64) {
        return {};
    }
    return "the header of '" + path + "' declares a format that makes no sense (" +
           FormatText(info) + ")";
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

void CatchInterrupts() {
    SetUpProcessSignals(OnInterrupt);
}

bool Interrupted() {
    return gInterrupted.load();
}

}  // namespace tessaloom::cli
