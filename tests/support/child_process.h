// Code run in a child process: what a test cannot do in its own process (limit the file size,
// take another user's rights, mount a file system, raise a signal) without changing the process
// every other test runs in. POSIX only; on Windows a child never starts and the runners say so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tessaloom::testing {

// Runs `body` in a child process and returns the text it gives back through a pipe. A child
// that throws gives back "the child process failed: WHAT"; a child that cannot start, why.
// The child ends with _exit, so nothing of the test program runs after `body` there.
std::string TextFromChild(const std::function<std::string()>& body);

// TextFromChild in a child process whose files may not grow past `limitBytes`, as on a full disk:
// a write past the limit fails with EFBIG (SIGXFSZ is ignored there).
std::string TextUnderFileSizeLimit(std::uint64_t limitBytes,
                                   const std::function<std::string()>& body);

// Runs `body` in a child process; its exit status, or 128 + the number of the signal that ended
// it (-1 when no child could start).
int StatusOfChild(const std::function<int()>& body);

// For a child process that must be bound by file permissions as a user is: when it runs as root,
// it becomes the user "nobody" (65534) with no supplementary groups. Returns why it could not,
// or an empty text.
std::string BecomeUnprivileged();

}  // namespace tessaloom::testing
