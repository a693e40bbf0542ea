// <sys/resource.h> for the Windows build of the tests (tests/windows/posix_compat.h says why):
// Windows has no resource limits; setting one fails, and the tests that need one run on Linux
// only.
#pragma once

#include <errno.h>

typedef unsigned long long rlim_t;
struct rlimit {
    rlim_t rlim_cur;
    rlim_t rlim_max;
};
enum { RLIMIT_FSIZE = 1, RLIMIT_NOFILE = 7 };

inline int setrlimit(int, const struct rlimit*) {
    errno = ENOSYS;
    return -1;
}
inline int getrlimit(int, struct rlimit*) {
    errno = ENOSYS;
    return -1;
}
