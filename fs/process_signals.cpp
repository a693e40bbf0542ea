#include "fs/process_signals.h"

#include <csignal>

#ifndef _WIN32
#include <signal.h>
#else
#include <windows.h>

#include <atomic>
#endif

namespace tessaloom {
namespace {

EndRequestHandler gOnEnd = nullptr;

#ifndef _WIN32
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
#else
// Ctrl-C comes through the console handler below (OnConsoleEvent), not as SIGINT.
constexpr int kEndSignals[] = {SIGTERM};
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

#ifdef _WIN32
std::atomic<bool> gConsoleEndSeen{false};

// Ctrl-C, Ctrl-Break and a closed console window arrive here, on a thread of their own, instead
// of as signals: Ctrl-C counts as SIGINT, the others as SIGTERM. As with the signals, a second
// request gets the default action (the process ends at once).
BOOL WINAPI OnConsoleEvent(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT:
            signal = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            signal = SIGTERM;
            break;
        default:
            return FALSE;
    }
    if (gConsoleEndSeen.exchange(true) || gOnEnd == nullptr) {
        return FALSE;
    }
    gOnEnd(signal);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process when this returns: give the program the few seconds it is
        // granted to remove its temporary files (it ends the process itself when done).
        Sleep(4000);
    }
    return TRUE;
}
#endif

}  // namespace

void SetUpProcessSignals(EndRequestHandler onEnd) {
    if (onEnd != nullptr) {  // without, SIGHUP keeps its default action, as SIGTERM does
        gOnEnd = onEnd;
#ifdef _WIN32
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#endif
        for (const int end : kEndSignals) {
            if (!IgnoredFromTheStart(end)) {
                std::signal(end, OnEndRequest);
            }
        }
    }
    // Last: a process seen ignoring SIGXFSZ has its handlers in place.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace tessaloom
