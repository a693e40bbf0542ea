// libsndfile and libsoxr, loaded when a converted mix or an inspection of a file first needs
// them, so that a program that only mixes 16-bit pairs word by word never maps them nor the
// dozen libraries they bring along (FLAC, Vorbis, Opus, MP3, OpenMP...).
#pragma once

#include <sndfile.h>
#include <soxr.h>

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

}  // namespace tessaloom
