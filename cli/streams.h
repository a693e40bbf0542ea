// "-" as a file name: standard input as one of the two files mixed, standard output as their
// result. Both go through a file in a private temporary folder:
//   - standard input is copied whole into a file first (spooled), in blocks, so that memory stays
//     bounded whatever its length. The mix then reads it as any input: every container libsndfile
//     reads (FLAC and Ogg need reads that seek, which a pipe cannot give), at its own pace, and
//     knowing the length beforehand, which decides which input the result is modelled on. A WAV
//     stream whose writer could not go back to fill in its sizes (sox writes 0x7FFFF000-odd
//     sizes into a pipe, ffmpeg 0xFFFFFFFF, others 0) is given the sizes of what arrived.
//   - the result is mixed into a WAV file there and copied to standard output once complete, so
//     that its header always holds the right sizes (a reader of the pipe never meets the
//     streamed form) and a failed mix writes nothing to standard output.
// The folder and everything in it go when the run ends; on POSIX systems the copy of standard
// input is unlinked as soon as it is opened, and lives on only as long as the run holds it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessaloom::cli {

inline bool IsStandardStream(const std::string& path) {
    return path == "-";
}

// A folder of its own in the system's temporary folder, removed with its files when this ends.
class ScratchFolder {
  public:
    ScratchFolder() = default;
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Makes the folder (once); a sentence when it cannot be made.
    std::optional<std::string> make();
    // The path of `name` in the folder.
    std::string file(const std::string& name) const;

  private:
    std::filesystem::path folder_;
};

// Why standard input was not copied whole.
struct SpoolFailure {
    std::string text;
    // Its first block is no sound tessaloom-mix reads: refused as such a file would be.
    bool notSound = false;
};

// Copies standard input whole into `file` and gives a WAV stream's unknown sizes their values.
// A stream longer than one block is first checked by its first block (StreamHeadProblem), so
// that what is not sound is refused before the rest is read; the copy stops before it would
// leave the folder of `file` less than 16 MiB of room. Why not, when it is not copied whole (a
// failed read or write, no room, an interruption); the part copied is left for the scratch
// folder to remove.
std::optional<SpoolFailure> SpoolStandardInput(const std::string& file);

// Removes a spooled file once it is opened, where the system keeps an open file readable.
void UnlinkOpened(const std::string& file);

// A sentence when standard output is a terminal, which takes no sound.
std::optional<std::string> StandardOutputProblem();

// Copies `file` to standard output. A closed pipe (EPIPE; SIGPIPE is ignored from here on) or
// another failed write gives a sentence.
std::optional<std::string> CopyToStandardOutput(const std::string& file);

}  // namespace tessaloom::cli
