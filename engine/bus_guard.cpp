#include "engine/bus_guard.h"

#ifdef _WIN32

namespace tessaloom::detail {
// Inputs are not mapped on Windows.
bool RunGuarded(void (*call)(void*), void* context) {
    call(context);
    return true;
}
}  // namespace tessaloom::detail

#else

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace tessaloom::detail {
namespace {

thread_local sigjmp_buf* tGuardJump = nullptr;
struct sigaction gPreviousAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* jump = tGuardJump) {
        tGuardJump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not ours: hand the signal to whoever had it before.
    if (gPreviousAction.sa_flags & SA_SIGINFO) {
        if (gPreviousAction.sa_sigaction) {
            gPreviousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPreviousAction.sa_handler != SIG_IGN && gPreviousAction.sa_handler != SIG_DFL) {
        gPreviousAction.sa_handler(signal);
        return;
    }
    // The default action: let the faulting access repeat and end the process.
    std::signal(SIGBUS, SIG_DFL);
}

void InstallHandlerOnce() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &gPreviousAction);
    });
}

}  // namespace

bool RunGuarded(void (*call)(void*), void* context) {
    InstallHandlerOnce();
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        return false;
    }
    tGuardJump = &jump;
    call(context);
    tGuardJump = nullptr;
    return true;
}

}  // namespace tessaloom::detail

#endif
