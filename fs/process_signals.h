// How both programs meet the signals that would otherwise end them half-way through a write.
// Plain C++ with the C library's signal calls; no Qt.
#pragma once

namespace tessaloom {

// A function run from a signal handler: it may only do what is safe there (set an atomic flag,
// write to a pipe).
using EndRequestHandler = void (*)(int signal);

// Sets up the process's signals:
// - SIGXFSZ (a write past the file-size limit, `ulimit -f`) is ignored, so that the write fails
//   with EFBIG and takes the ordinary failure path: the temporary file is removed and an older
//   output stays. (By default the signal ends the process and leaves the temporary file.)
// - SIGHUP (the terminal went away) is handled as SIGTERM is.
// With `onEnd`, the first SIGINT, SIGTERM or SIGHUP calls it and a second one ends the process
// at once; without it, those signals keep their default action. A signal ignored when the
// process started (`nohup`) stays ignored. Never throws.
void SetUpProcessSignals(EndRequestHandler onEnd);

}  // namespace tessaloom
