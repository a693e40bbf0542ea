#include "fs/process_signals.h"

#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace tessaloom {
namespace {

EndRequestHandler gOnEnd = nullptr;

#ifndef _WIN32
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int kEndSignals[] = {SIGINT, SIGTERM};
#endif

extern "C" void OnEndRequest(int signal) {
    // A second request ends the process: the default action comes back for all of them.
    for (const int end : kEndSignals) {
        std::signal(end, SIG_DFL);
    }
    if (gOnEnd != nullptr) {
        gOnEnd(signal);
    }
}

// True when the signal is ignored as the process started (`nohup` ignores SIGHUP): that choice
// of the caller's stays.
bool IgnoredFromTheStart(int signal) {
#ifndef _WIN32
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
#else
    (void)signal;
    return false;
#endif
}

}  // namespace

void SetUpProcessSignals(EndRequestHandler onEnd) {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    if (onEnd == nullptr) {
        return;  // SIGHUP keeps its default action, as SIGTERM does
    }
    gOnEnd = onEnd;
    for (const int end : kEndSignals) {
        if (!IgnoredFromTheStart(end)) {
            std::signal(end, OnEndRequest);
        }
    }
}

}  // namespace tessaloom
