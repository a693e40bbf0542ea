/*
 * Runs test code in a forked child process and gives back what the child produced: its text
 * through a pipe, or its exit status. On Windows each runner returns a fixed text or -1 and starts
 * nothing. TextFromChild forks; the child writes body's result, or the message of what it threw,
 * into the pipe and ends with _exit, while the parent reads until end of file and then reaps the
 * child. TextUnderFileSizeLimit wraps TextFromChild and sets the file size limit inside the child
 * before body runs. BecomeUnprivileged changes the user of whatever process calls it, for good, so
 * it belongs inside a child's body.
 */
#include "child_process.h"

#ifdef _WIN32

namespace tessaloom::testing {

std::string TextFromChild(const std::function<std::string()>&) {
    return "no child processes on Windows";
}

std::string TextUnderFileSizeLimit(std::uint64_t, const std::function<std::string()>&) {
    return "no child processes on Windows";
}

int StatusOfChild(const std::function<int()>&) {
    return -1;
}

std::string BecomeUnprivileged() {
    return "there are no users to become on Windows";
}

}  // namespace tessaloom::testing

#else

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

namespace tessaloom::testing {

namespace {

std::string ErrorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Loops because write may take only part of the text; EINTR is retried, and any other error or a
// zero return stops quietly, so the parent just reads a shorter text.
void WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

std::string TextFromChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return ErrorText("no pipe for the child process");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const std::string why = ErrorText("no child process");
        ::close(channel[0]);
        ::close(channel[1]);
        return why;
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& failure) {
            text = std::string("the child process failed: ") + failure.what();
        } catch (...) {
            text = "the child process failed";
        }
        WriteAll(channel[1], text);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    // The parent closed its write end above; without that, read would never see end of file while
    // the parent itself still held a writer.
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    // waitpid reaps the child so it does not stay a zombie; its status is not used.
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

std::string TextUnderFileSizeLimit(std::uint64_t limitBytes,
                                   const std::function<std::string()>& body) {
    return TextFromChild([&] {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return ErrorText("cannot limit the file size");
        }
        return body();
    });
}

int StatusOfChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // Stays 255 when body throws. _exit keeps only the low 8 bits, so a body returning 256
        // reads as 0.
        int status = 255;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus its number, e.g. SIGABRT (6) gives 134.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string BecomeUnprivileged() {
    constexpr uid_t kNobody = 65534;
    // A process that is not root is already bound by permissions, so there is nothing to do.
    if (::geteuid() != 0) {
        return {};
    }
    // Groups and group ID go first, because once setresuid drops root the process may no longer
    // change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
        return ErrorText("running as root and cannot become user nobody");
    }
    return {};
}

}  // namespace tessaloom::testing

#endif
