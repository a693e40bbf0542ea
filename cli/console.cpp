#include "cli/console.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif
#include "fs/path_helpers.h"
#include "fs/process_signals.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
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

#ifdef _WIN32
// What a path names when Windows takes it for a device by its text, or empty text.
std::string DeviceKind(const std::string& path) {
    const std::string device = WindowsDeviceName(path);
    if (device.empty()) {
        return {};
    }
    if (device.starts_with('\\')) {
        return "a pipe or device (a path under \\\\.\\)";
    }
    return "the device " + device +
           " (Windows keeps the name for it, with any extension and in every folder)";
}

// The length of the longest start of `text` that ends on a whole UTF-8 sequence: a character
// split between two writes is held back until its last byte comes.
std::size_t WholeSequences(std::string_view text) {
    std::size_t start = text.size();
    // A sequence is at most 4 bytes: look back at most 3 continuation bytes for its lead.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte
        }
        start = text.size() - back;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? start : text.size();
    }
    return text.size();
}

// A stream buffer that writes UTF-8 text to a console as UTF-16. Bytes that are no UTF-8 show
// as U+FFFD. Threads share it (batch workers complain), so it holds a lock.
class ConsoleBuffer final : public std::streambuf {
  public:
    ConsoleBuffer(HANDLE console, std::FILE* file) : console_(console), file_(file) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex_);
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.size() >= kFlushBytes) {
            writeWhole();
        }
        return count;
    }
    int sync() override {
        std::lock_guard lock(mutex_);
        return writeWhole() ? 0 : -1;
    }

  private:
    static constexpr std::size_t kFlushBytes = 4096;

    bool writeWhole() {
        const std::size_t whole = WholeSequences(pending_);
        if (whole == 0) {
            return true;
        }
        // What C's stdio holds for the same console goes first.
        std::fflush(file_);
        const int units =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), wide.data(),
                            units);
        pending_.erase(0, whole);
        std::size_t written = 0;
        while (written < wide.size()) {
            DWORD done = 0;
            if (!WriteConsoleW(console_, wide.data() + written,
                               static_cast<DWORD>(wide.size() - written), &done, nullptr) ||
                done == 0) {
                return false;
            }
            written += done;
        }
        return true;
    }

    HANDLE console_;
    std::FILE* file_;
    std::mutex mutex_;
    std::string pending_;
};

// Gives `stream` a console buffer when the standard handle is a console.
void ToConsole(std::ostream& stream, DWORD standardHandle, std::FILE* file) {
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return;  // a file, a pipe or nothing: the bytes go out as they are
    }
    // Never freed: std::cout is flushed at exit, after every static object is gone.
    stream.rdbuf(new ConsoleBuffer(handle, file));
}
#endif

}  // namespace

void UseUnicodeConsole() {
#ifdef _WIN32
    ToConsole(std::cout, STD_OUTPUT_HANDLE, stdout);
    ToConsole(std::cerr, STD_ERROR_HANDLE, stderr);
    ToConsole(std::clog, STD_ERROR_HANDLE, stderr);
#endif
}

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
#ifdef _WIN32
        if (auto device = DeviceKind(path); !device.empty()) {
            return "'" + path + "' is " + device +
                   ", not a WAV file; tessaloom-mix reads files only, not pipes or devices";
        }
#endif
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
#ifdef _WIN32
    if (auto device = DeviceKind(output); !device.empty()) {
        return "the output '" + output + "' is " + device +
               "; tessaloom-mix writes WAV files only: give the path of a file";
    }
#endif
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
