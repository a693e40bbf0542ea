// What tessaloom-mix shares between its modes: messages on stderr, a terminal test, and the
// handling of signals that ask it to stop. The checks of inputs and outputs are the batch
// layer's (batch/refusals.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "batch/gather.h"
#include "batch/refusals.h"
#include "engine/merge_wave.h"

namespace tessaloom::cli {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// On Windows, text for a console (std::cout, std::cerr, std::clog) is written with
// WriteConsoleW as UTF-16, so every character shows whatever the console's code page; a stream
// redirected to a file or a pipe gets the UTF-8 bytes unchanged. Elsewhere nothing changes.
// Called once, before anything is written.
void UseUnicodeConsole();

// `text` as it may reach a terminal or a text log: every control character written visibly, so
// that a name from outside cannot move the cursor, retitle the window, ring the bell or end a
// line. C0 controls and DEL become C escapes ("\n", "\t", "\033"); the C1 controls (U+0080 to
// U+009F) and bytes that are no UTF-8 become their bytes in octal ("\302\233"). Everything else,
// other UTF-8 included, stays as it is. Every message and listing tessaloom-mix prints as text
// goes through it; JSON output escapes its strings itself.
std::string Printable(std::string_view text);

// One line of text on `out`: Printable(text) and a line end.
void PrintLine(std::ostream& out, std::string_view text);

// "tessaloom-mix: TEXT" on stderr (PrintLine).
void Complain(const std::string& text);

// Shortened (a name from outside as a message quotes it) lives in batch/gather.h.
using tessaloom::Shortened;

// A failing step of the engine as a command-line tool says it: "cannot read 'b.wav':
// Input/output error"; with `verbose`, the step follows in words ("while writing the result").
std::string StepText(const StepFailure& failure, bool verbose);

// "44100 Hz, 2 channels, 16-bit".
std::string FormatText(const WaveInfo& info);

// A sentence when the format values of the header make no sense (no channels, no sample rate,
// a sample size that is no whole number of bytes), else empty text.
std::string NonsenseFormat(const std::string& path, const WaveInfo& info);

bool StderrIsTerminal();

// The progress line both modes draw on a terminal's standard error: a bar, the percentage, the
// throughput and the time left, after an optional lead ("3/10 files"). Redrawn at most five
// times a second (the first and the finished state always), and erased when the work ends or
// is interrupted, so that what follows starts on a clean line. Draws nothing when disabled.
class ProgressLine {
  public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `fraction` of the work (0 to 1) is done, `bytes` of it so far.
    void show(double fraction, double bytes, const std::string& lead = {});
    // Clears the line, if one was drawn.
    void erase();

  private:
    bool enabled_;
    std::size_t drawnWidth_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
    bool finishedDrawn_ = false;
};

// After this, the first SIGINT, SIGTERM or SIGHUP only sets Interrupted(); a second one ends
// the program at once. SIGXFSZ is ignored, so a write past the file-size limit fails as a full
// disk does.
void CatchInterrupts();
bool Interrupted();

}  // namespace tessaloom::cli
