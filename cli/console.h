// What tessaloom-mix shares between its modes: messages on stderr, the check of a WAV input, a
// terminal test, and Ctrl-C handling.
#pragma once

#include <atomic>
#include <string>

#include "engine/wave_header.h"

namespace tessaloom::cli {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// "tessaloom-mix: TEXT" on stderr.
void Complain(const std::string& text);

// A clear reason why `path` cannot be mixed, or empty text when it can.
std::string InputProblem(const std::string& path, const WaveInfo& info);

// "44100 Hz, 2 channels, 16-bit".
std::string FormatText(const WaveInfo& info);

bool StderrIsTerminal();

// After this, the first Ctrl-C (or SIGTERM) only sets Interrupted(); a second one ends the
// program at once.
void CatchInterrupts();
bool Interrupted();

}  // namespace tessaloom::cli
