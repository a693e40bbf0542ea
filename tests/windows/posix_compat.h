// The few POSIX calls the shared test fixtures make, for the Windows build of the tests (given to
// the compiler with -include there, never on Linux). Tests that need more of POSIX (fork, FIFOs,
// users, resource limits) are not built or not run on Windows: tests/CMakeLists.txt lists them.
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

// Makes a new folder from a template ending in "XXXXXX", as POSIX mkdtemp does.
inline char* mkdtemp(char* text) {
    const size_t length = strlen(text);
    if (length < 6 || strcmp(text + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        memcpy(text + length - 6, "XXXXXX", 6);
        if (_mktemp_s(text, length + 1) != 0) {
            return nullptr;
        }
        if (_mkdir(text) == 0) {
            return text;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

// Windows has no FIFOs: making one fails as an unsupported call does, and the tests that need
// one run on Linux only.
inline int mkfifo(const char*, int) {
    errno = ENOSYS;
    return -1;
}

#endif
