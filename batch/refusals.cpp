/*
 * Turns why a file cannot be read or written into a sentence for the user. InputProblem judges an
 * opened MixSource in a fixed order of checks, and StreamHeadProblem does the same for the first
 * bytes of a stream. PairProblem checks that two inputs whose formats differ can be converted, and
 * OutputProblem looks at what stands at an output or record path before anything is written.
 * RefusedKindText names a non-file (a folder, a pipe, a socket or a device) from the error an open
 * gave, and is shared by InputProblem and OutputProblem. The problem functions return empty text
 * when they find nothing wrong.
 */
#include "batch/refusals.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/byte_file.h"
#include "engine/wave_format.h"
#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#include "engine/sound_libraries.h"
#endif
#include "fs/path_helpers.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;

bool Is(const std::error_code& error, std::errc condition) {
    // Matches the error's category and value exactly against the generic std::errc code.
    return error == std::make_error_code(condition);
}

// The path names nothing: no such file, or a folder on the way that is a file or too long a
// name.
bool NamesNothing(const std::error_code& error) {
    return Is(error, std::errc::no_such_file_or_directory) ||
           Is(error, std::errc::not_a_directory) || Is(error, std::errc::filename_too_long);
}

#ifdef _WIN32
// Windows takes the path for a device by its text (CON, NUL, "\\.\...").
bool NamedAsDevice(const std::string& path) {
    return !WindowsDeviceName(path).empty();
}
#else
bool NamedAsDevice(const std::string&) {
    return false;
}
#endif

#ifdef TESSALOOM_CONVERT
// libsndfile's words for why it cannot read a file, as they read inside a sentence.
std::string WhyNotSound(const SoundInfo& sound) {
    // The first letter is lowered and trailing periods are stripped, so the reason reads inside
    // parentheses in a longer sentence.
    std::string reason = LowerFirst(sound.problem);
    while (!reason.empty() && reason.back() == '.') {
        reason.pop_back();
    }
    return reason;
}
#endif

}  // namespace

std::string LowerFirst(std::string text) {
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text.front()))) {
        text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    }
    return text;
}

// Empty text means the error names no kind to refuse by: an error of any other category, or a
// read-only file, which is still a file.
std::string RefusedKindText(const std::error_code& error, const std::string& path) {
    if (Is(error, std::errc::is_a_directory)) {
        return "a folder";
    }
    if (error.category() != FileRefusalCategory()) {
        return {};
    }
    switch (static_cast<FileRefusal>(error.value())) {
        case FileRefusal::kFifo:
            return "a pipe (FIFO)";
        case FileRefusal::kSocket:
            return "a socket";
        case FileRefusal::kCharacterDevice:
            return "a character device";
        case FileRefusal::kBlockDevice:
            return "a block device";
        case FileRefusal::kDeviceName:
            return "the device " + WindowsDeviceName(path) +
                   " (Windows keeps the name for it, with any extension and in every folder)";
        case FileRefusal::kOtherKind:
            // A path under the Windows device prefix is named as a pipe or device; any other
            // non-regular file is named generally.
            return NamedAsDevice(path) ? "a pipe or device (a path under \\\\.\\)"
                                       : "not a regular file";
        case FileRefusal::kReadOnly:
            break;  // a file, only not a writable one
    }
    return {};
}

// The checks go from opening, to the header, to the container, to the data chunk, so the sentence
// names the first thing that failed.
std::string InputProblem(const MixSource& source) {
    const std::string& path = source.path();
    const WaveInfo& info = source.info();
    if (!source.isOpen()) {
        const std::error_code error = source.openError();
        std::error_code linkError;
        if (Is(error, std::errc::is_a_directory)) {
            return "'" + path + "' is a folder, not a WAV file";
        }
        // A link to nothing is told by the engine's own sentence.
        if (source.badName() ||
            (NamesNothing(error) && !stdfs::is_symlink(ToPath(path), linkError))) {
            return "'" + path + "': no such file";
        }
        if (const std::string kind = RefusedKindText(error, path); !kind.empty()) {
            return "'" + path + "' is " + kind +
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
        return "'" + path +
               "' is not a RIFF/WAVE file nor another sound file tessaloom-mix reads (" +
               WhyNotSound(sound) + ")";
#else
        return "'" + path + "' is not a RIFF/WAVE file";
#endif
    }
    if (!info.hasData) {
        return "'" + path + "' has no data chunk";
    }
    return {};
}

std::string StreamHeadProblem(const std::string& name, std::span<const std::byte> head) {
    const MemoryBytes bytes(head);
    const WaveHead wave = ReadWaveHead(bytes);
    // A head that parses as a WAVE container, or that starts with one of the listed signatures,
    // passes at once. Any other head is judged by InputProblem as an in-memory source, so a stream
    // and a file are refused in the same words.
    if (wave.container != WaveContainer::None && wave.waveForm) {
        return {};
    }
    for (const char* magic : {"fLaC", "OggS", "FORM", "caff", "ID3"}) {
        const std::string_view start(magic);
        if (head.size() >= start.size() &&
            std::equal(start.begin(), start.end(), head.begin(),
                       [](char a, std::byte b) { return a == static_cast<char>(b); })) {
            return {};
        }
    }
    const MixSourcePtr source =
        MixSource::FromBytes(name, std::vector<std::byte>(head.begin(), head.end()));
    std::string problem = InputProblem(*source);
    if (problem.empty()) {
        return {};
    }
    problem += "; it starts with";
    // Up to the first eight bytes are added as uppercase hex pairs, for example bytes 0x00 and
    // 0x1F give ' 00 1F', so the user sees what the stream held.
    for (std::size_t i = 0; i < std::min<std::size_t>(head.size(), 8); ++i) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned>(head[i]);
        problem += ' ';
        problem += kDigits[byte >> 4];
        problem += kDigits[byte & 15];
    }
    return problem;
}

std::string PairProblem(const MixSource& first, const MixSource& second) {
#ifdef TESSALOOM_CONVERT
    // Where libsndfile or libsoxr cannot be loaded, the mix says so at its first step.
    if (IsExactPair(first.info(), second.info()) || !LoadSoundLibraries()) {
        return {};
    }
    const MixSource* const sources[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        const SoundInfo sound = InspectSound(*sources[k]);
        if (!sound.readable) {
            return "'" + sources[k]->path() + "': cannot be read as sound (" + WhyNotSound(sound) +
                   "), so it cannot be converted to mix with '" + sources[1 - k]->path() + "'";
        }
    }
#else
    (void)first;
    (void)second;
#endif
    return {};
}

std::string OutputProblem(const std::string& output, bool folderMustExist, const char* what) {
    if (output.empty()) {
        return "the " + std::string(what) + " path is empty";
    }
    // What stands at the output, as the engine finds it when it reads a file: a regular file is
    // opened and closed again, anything else is refused without being opened.
    std::error_code error;
    {
        // The look is scoped so the file is closed again before the path is examined further.
        InputFile look;
        error = look.open(output);
    }
    const std::string kind = RefusedKindText(error, output);
    const std::string the = "the " + std::string(what) + " '" + output + "'";
    const std::string notAFile =
        the + " is " + kind +
        (std::string_view(what) == "output"
             ? "; tessaloom-mix writes WAV files only: give the path of a file"
             : "; give the path of a file");
    // A Windows device name is refused before anything else, even with a trailing separator.
    if (NamedAsDevice(output) && !kind.empty()) {
        return notAFile;
    }
    const bool folder = Is(error, std::errc::is_a_directory);
    // A trailing separator is refused even where no folder stands. The suggestion trims every
    // trailing separator but keeps the first character, so 'out/mix.wav//' suggests 'out/mix.wav'
    // and '/' stays '/'.
    if (output.back() == '/' || output.back() == stdfs::path::preferred_separator) {
        std::string file = output;
        while (file.size() > 1 &&
               (file.back() == '/' || file.back() == stdfs::path::preferred_separator)) {
            file.pop_back();
        }
        if (folder) {
            return the + " is a folder; give a file name";
        }
        return the + " ends with '/'; give a file name such as '" + file + "'";
    }
    if (folder) {
        return the + " is a folder; give a file name";
    }
    if (!kind.empty()) {
        return notAFile;
    }
    // A bare file name has an empty parent, which is the current folder, and passes; the folder
    // check runs only when the caller asks for it.
    if (folderMustExist) {
        std::error_code folderError;
        const stdfs::path parent = ToPath(output).parent_path();
        if (!parent.empty() && !stdfs::is_directory(parent, folderError)) {
            return "the " + std::string(what) + " folder '" + FromPath(parent) + "' does not exist";
        }
    }
    return {};
}

}  // namespace tessaloom
