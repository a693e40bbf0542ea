#include "cli/console.h"

#include <csignal>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tessaloom::cli {
namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
    gInterrupted.store(true);
    std::signal(signal, SIG_DFL);  // a second one ends the program
}

}  // namespace

void Complain(const std::string& text) {
    std::cerr << "tessaloom-mix: " << text << "\n";
}

std::string InputProblem(const std::string& path, const WaveInfo& info) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    if (HasWildcards(path)) {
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

std::string FormatText(const WaveInfo& info) {
    const auto& h = info.header;
    return std::to_string(h.SampleRate) + " Hz, " + std::to_string(h.Channels) +
           (h.Channels == 1 ? " channel, " : " channels, ") + std::to_string(h.BitsPerSample) +
           "-bit";
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() {
    return gInterrupted.load();
}

}  // namespace tessaloom::cli
