// tessaloom-mix: mixes two WAV files into a new one from the command line, with the same engine
// as the program's windows.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "engine/merge_wave.h"
#include "engine/wave_header.h"

namespace {

constexpr int kExitMixFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "tessaloom-mix";

void Complain(const std::string& text) {
    std::cerr << kProgram << ": " << text << "\n";
}

// A clear reason why `path` cannot be mixed, or empty text when it can.
std::string InputProblem(const std::string& path, const tessaloom::WaveInfo& info) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    if (tessaloom::HasWildcards(path)) {
        return "'" + path + "': names holding '*' or '?' cannot be mixed; rename the file";
    }
    if (!stdfs::exists(path, error)) {
        return "'" + path + "': no such file";
    }
    if (stdfs::is_directory(path, error)) {
        return "'" + path + "' is a folder, not a WAV file";
    }
    if (!info.opened) {
        return "'" + path + "' cannot be read";
    }
    if (!info.riffWave) {
        return "'" + path + "' is not a RIFF/WAVE file";
    }
    if (!info.hasData) {
        return "'" + path + "' has no data chunk";
    }
    return {};
}

std::string FormatText(const tessaloom::WaveInfo& info) {
    const auto& h = info.header;
    return std::to_string(h.SampleRate) + " Hz, " + std::to_string(h.Channels) +
           (h.Channels == 1 ? " channel, " : " channels, ") + std::to_string(h.BitsPerSample) +
           "-bit";
}

// The engine treats every sample as a signed 16-bit word: say so when the files disagree.
void WarnAboutFormats(const std::string (&paths)[2], const tessaloom::WaveInfo (&info)[2]) {
    for (int k = 0; k < 2; ++k) {
        const auto& h = info[k].header;
        bool pcm = info[k].formatCode == 1 || info[k].formatCode == 0xFFFE;
        if (h.BitsPerSample != 16 || !pcm) {
            Complain("warning: '" + paths[k] + "' holds " +
                     (pcm ? std::to_string(h.BitsPerSample) + "-bit" : std::string("non-PCM")) +
                     " samples; they are mixed as 16-bit words and will sound wrong");
        }
    }
    const auto& a = info[0].header;
    const auto& b = info[1].header;
    if (a.SampleRate != b.SampleRate || a.Channels != b.Channels ||
        a.BitsPerSample != b.BitsPerSample) {
        int longer = a.DataSize < b.DataSize ? 1 : 0;
        Complain("warning: the formats differ ('" + paths[0] + "': " + FormatText(info[0]) + "; '" +
                 paths[1] + "': " + FormatText(info[1]) +
                 "); samples are paired word by word and the output declares " +
                 FormatText(info[longer]));
    }
}

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { finish(); }
    void show(int percent) {
        if (!enabled_) {
            return;
        }
        int shown = percent > 100 ? 100 : (percent < 0 ? 0 : percent);
        constexpr int kWidth = 40;
        int filled = shown * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '-').c_str(), shown);
        std::fflush(stderr);
        drawn_ = true;
    }
    void finish() {
        if (drawn_) {
            std::fputc('\n', stderr);
            drawn_ = false;
        }
    }

  private:
    bool enabled_;
    bool drawn_ = false;
};

int MixTwoFiles(const std::string& first, const std::string& second, const std::string& output,
                bool quiet) {
    namespace stdfs = std::filesystem;
    const std::string paths[2] = {first, second};
    tessaloom::WaveInfo info[2];
    for (int k = 0; k < 2; ++k) {
        info[k] = tessaloom::InspectWave(paths[k]);
        if (auto problem = InputProblem(paths[k], info[k]); !problem.empty()) {
            Complain(problem);
            return kExitUsage;
        }
    }
    for (const auto& input : paths) {
        if (tessaloom::SameFile(output, input)) {
            Complain("the output '" + output + "' is the input '" + input +
                     "'; choose another output path");
            return kExitUsage;
        }
    }
    std::error_code error;
    if (stdfs::is_directory(output, error)) {
        Complain("the output '" + output + "' is a folder; give a file name");
        return kExitUsage;
    }
    stdfs::path folder = stdfs::path(output).parent_path();
    if (!folder.empty() && !stdfs::is_directory(folder, error)) {
        Complain("the output folder '" + folder.string() + "' does not exist");
        return kExitUsage;
    }
    WarnAboutFormats(paths, info);

    ProgressBar bar(!quiet && isatty(fileno(stderr)));
    tessaloom::MixEvents events;
    events.failure = [&](const tessaloom::StepFailure& failure) {
        bar.finish();
        Complain(failure.description + " (" + std::string(tessaloom::kMergeWaveLocation) +
                 "at line " + std::to_string(failure.line) + ")");
    };
    events.message = [&](std::string_view message) {
        bar.finish();
        Complain(std::string(message));
    };
    events.progress = [&](int percent) { bar.show(percent); };
    tessaloom::MixResult result = tessaloom::MergeWave(first, second, output, events);
    bar.finish();
    return result.written && result.failures == 0 ? 0 : kExitMixFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Mixes two WAV files into a new one: every sample is the sum of both inputs' samples at "
        "half level. The output carries the format and length of the input with more sample "
        "data. Inputs are never overwritten.",
        kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + TESSALOOM_VERSION);
    std::string first, second, output;
    bool quiet = false;
    app.add_option("FIRST", first, "First WAV file")->required();
    app.add_option("SECOND", second, "Second WAV file")->required();
    app.add_option("OUTPUT", output, "The mixed WAV file to write (replaced if it exists)")
        ->required();
    app.add_flag("-q,--quiet", quiet, "Draw no progress bar");
    app.footer(
        "Exit status: 0 when the mix was written, 1 when a step of the mix failed, 2 for a "
        "usage error or an input that is not a WAV file.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return MixTwoFiles(first, second, output, quiet);
}
