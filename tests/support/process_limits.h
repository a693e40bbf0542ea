// Limits a test puts on its own process for a while, to meet what a user meets: a disk that is
// full, a folder or a file the user may not write. POSIX only. Each is undone when the object
// goes.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace tessaloom::testing {

// Files of this process may not grow past `limitBytes`, as on a full disk: a write past it fails
// with EFBIG (SIGXFSZ is ignored meanwhile). The hard limit is left as it was, so the old limit
// comes back.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t limitBytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(limitBytes), before_.rlim_max};
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signalBefore_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

  private:
    rlimit before_{};
    void (*signalBefore_)(int) = SIG_DFL;
    bool active_ = false;
};

// File permissions bind this process as they bind a user: a process running as root acts as the
// user "nobody" (65534) through its effective user ID, and is root again afterwards. (Its files
// must be open to that user where it needs them.)
class PermissionsBind {
  public:
    PermissionsBind() : wasRoot_(::geteuid() == 0) {
        if (wasRoot_) {
            active_ = ::seteuid(65534) == 0;
        } else {
            active_ = true;
        }
    }
    ~PermissionsBind() {
        if (wasRoot_) {
            // Back to root; a destructor has nobody to tell when that fails.
            if (::seteuid(0) != 0) {
                active_ = false;
            }
        }
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

    bool active() const { return active_; }

  private:
    bool wasRoot_ = false;
    bool active_ = false;
};

}  // namespace tessaloom::testing
