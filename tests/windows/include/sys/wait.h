// <sys/wait.h> for the Windows build of the tests (tests/windows/posix_compat.h says why):
// Windows has no fork(); it fails, and the tests that fork run on Linux only.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>

#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

inline pid_t fork() {
    errno = ENOSYS;
    return -1;
}
inline pid_t waitpid(pid_t, int*, int) {
    errno = ECHILD;
    return -1;
}
#define WIFEXITED(status) (((status)&0x7f) == 0)
#define WEXITSTATUS(status) (((status) >> 8) & 0xff)
#define WIFSIGNALED(status) (((status)&0x7f) != 0)
#define WTERMSIG(status) ((status)&0x7f)

inline int pipe(int ends[2]) {
    return _pipe(ends, 4096, _O_BINARY);
}
