// libsndfile and libsoxr, loaded when a converted mix or an inspection of a file first needs
// them, so that a program that only mixes 16-bit pairs word by word never maps them nor the
// dozen libraries they bring along (FLAC, Vorbis, Opus, MP3, OpenMP...); libebur128 likewise,
// when a converted mix first measures loudness.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstddef>
#include <string>

namespace tessaloom {

// The functions of both libraries the engine calls, named as the libraries name them.
struct SoundLibraries {
    decltype(&::sf_open_virtual) sf_open_virtual = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_command) sf_command = nullptr;
    decltype(&::sf_format_check) sf_format_check = nullptr;
    decltype(&::sf_strerror) sf_strerror = nullptr;
    decltype(&::sf_error) sf_error = nullptr;
    decltype(&::sf_seek) sf_seek = nullptr;
    decltype(&::sf_readf_double) sf_readf_double = nullptr;
    decltype(&::sf_writef_double) sf_writef_double = nullptr;
    decltype(&::sf_writef_int) sf_writef_int = nullptr;
    decltype(&::soxr_create) soxr_create = nullptr;
    decltype(&::soxr_process) soxr_process = nullptr;
    decltype(&::soxr_clear) soxr_clear = nullptr;
    decltype(&::soxr_delete) soxr_delete = nullptr;
    decltype(&::soxr_io_spec) soxr_io_spec = nullptr;
    decltype(&::soxr_quality_spec) soxr_quality_spec = nullptr;
};

// Both libraries, loaded by the first call (from any thread; once for the whole program):
// libsndfile.so.1 and libsoxr.so.0 through the loader's search on Linux, libsndfile-1.dll and
// libsoxr.dll from the program's folder on Windows. Null when either cannot be loaded or lacks a
// function; `problem`, when given, then says which library and why, e.g. "libsoxr.so.0 cannot be
// loaded (libsoxr.so.0: cannot open shared object file: No such file or directory); install
// libsoxr0".
const SoundLibraries* LoadSoundLibraries(std::string* problem = nullptr);

// The functions of libebur128 (ITU-R BS.1770 / EBU R128 loudness) the converted mix calls,
// declared as its C interface (ebur128.h, 1.2 and later) has them, so that the build needs no
// header of it: the program runs without the library and only a loudness target needs it.
struct LoudnessLibrary {
    struct State;  // ebur128_state, only ever held by its pointer
    // EBUR128_MODE_I: integrated loudness (gated).
    static constexpr int kModeIntegrated = (1 << 2) | (1 << 0);
    static constexpr int kSuccess = 0;  // EBUR128_SUCCESS
    State* (*ebur128_init)(unsigned channels, unsigned long samplerate, int mode) = nullptr;
    void (*ebur128_destroy)(State** state) = nullptr;
    int (*ebur128_add_frames_double)(State* state, const double* frames,
                                     std::size_t count) = nullptr;
    int (*ebur128_loudness_global)(State* state, double* loudness) = nullptr;
};

// libebur128, loaded by the first call as LoadSoundLibraries loads the others: libebur128.so.1
// on Linux (Debian's libebur128-1), libebur128.dll from the program's folder on Windows. Null,
// with `problem` saying why, when it cannot be loaded or lacks a function.
const LoudnessLibrary* LoadLoudnessLibrary(std::string* problem = nullptr);

}  // namespace tessaloom
