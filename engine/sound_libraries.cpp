/*
 * Loads libsndfile, libsoxr and libebur128 at run time and hands out tables of their function
 * pointers. OpenLibrary and Symbol wrap the platform's loader. Bind opens one library and fills
 * the slots it is given, writing a message that names the library and the package to install on
 * failure. Load and LoadLoudness build the name and slot lists for each table. The two public
 * functions keep their result in a function-local static, so loading is tried once and every later
 * call returns the same table or the same problem.
 */
#include "engine/sound_libraries.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessaloom {
namespace {

#ifdef _WIN32
// The DLLs shipped beside tessaloom-mix.exe (./scripts/windows-sound-libs builds them).
constexpr const char* kSndfileName = "libsndfile-1.dll";
constexpr const char* kSoxrName = "libsoxr.dll";
constexpr const char* kSndfilePackage = "libsndfile-1.dll beside the program";
constexpr const char* kSoxrPackage = "libsoxr.dll beside the program";
constexpr const char* kEbur128Name = "libebur128.dll";
constexpr const char* kEbur128Package = "libebur128.dll beside the program";

// The library's handle, looked up in the program's folder and the system's only (never the
// current folder), as are the DLLs it imports; null, with `why`, when it cannot be loaded.
void* OpenLibrary(const char* name, std::string& why) {
    HMODULE library = LoadLibraryExA(
        name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        const DWORD code = GetLastError();
        char text[512] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
        // Drops the line break, spaces and full stop that FormatMessage leaves at the end of the
        // system's text, so the message fits inside the parentheses Bind puts around it.
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                              text[length - 1] == ' ' || text[length - 1] == '.')) {
            --length;
        }
        // Where the system has no text for the code, the message is "error " followed by the
        // number.
        why = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    }
    return reinterpret_cast<void*>(library);
}

void* Symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
// The libraries by their Debian packages' sonames.
constexpr const char* kSndfileName = "libsndfile.so.1";
constexpr const char* kSoxrName = "libsoxr.so.0";
constexpr const char* kSndfilePackage = "libsndfile1";
constexpr const char* kSoxrPackage = "libsoxr0";
constexpr const char* kEbur128Name = "libebur128.so.1";
constexpr const char* kEbur128Package = "libebur128-1";

void* OpenLibrary(const char* name, std::string& why) {
    // RTLD_NOW resolves every symbol while loading, so a library whose own dependencies are
    // missing fails here rather than at its first call; RTLD_LOCAL keeps its symbols out of the
    // global namespace.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        why = text ? text : "unknown reason";
    }
    return library;
}

void* Symbol(void* library, const char* name) {
    return dlsym(library, name);
}
#endif

// The table, whether every slot was bound, and the message when one was not.
template <typename Functions>
struct Loaded {
    Functions functions;
    bool complete = false;
    std::string problem;
};

// Opens `name` and fills the pointers `names` lists (in the order of `slots`); the problem
// otherwise. The library stays loaded for the rest of the program.
template <std::size_t N>
bool Bind(const char* name, const char* package, const char* const (&names)[N],
          void** const (&slots)[N], std::string& problem) {
    std::string why;
    void* library = OpenLibrary(name, why);
    if (!library) {
        problem = std::string(name) + " cannot be loaded (" + why + "); install " + package;
        return false;
    }
    // Slots are filled in order and the loop stops at the first missing name; the slots already
    // filled stay set, but `complete` stays false, so the table is never handed out.
    for (std::size_t k = 0; k < N; ++k) {
        *slots[k] = Symbol(library, names[k]);
        if (!*slots[k]) {
            problem = std::string(name) + " has no function " + names[k] + "; install " + package;
            return false;
        }
    }
    return true;
}

Loaded<SoundLibraries> Load() {
    Loaded<SoundLibraries> loaded;
    SoundLibraries& f = loaded.functions;
    // A function pointer is written through a void* slot, as dlsym hands it out (POSIX; Windows'
    // GetProcAddress is cast to one).
    auto slot = [](auto& pointer) { return reinterpret_cast<void**>(&pointer); };
    // The names and slots must list the same functions in the same order; Bind takes both as
    // arrays of N, so lists of different lengths do not compile.
    const char* const sndfileNames[] = {
        "sf_open_virtual", "sf_close",        "sf_command",       "sf_format_check", "sf_strerror",
        "sf_seek",         "sf_readf_double", "sf_writef_double", "sf_writef_int",   "sf_error"};
    void** const sndfileSlots[] = {slot(f.sf_open_virtual), slot(f.sf_close),
                                   slot(f.sf_command),      slot(f.sf_format_check),
                                   slot(f.sf_strerror),     slot(f.sf_seek),
                                   slot(f.sf_readf_double), slot(f.sf_writef_double),
                                   slot(f.sf_writef_int),   slot(f.sf_error)};
    const char* const soxrNames[] = {"soxr_create", "soxr_process", "soxr_clear",
                                     "soxr_delete", "soxr_io_spec", "soxr_quality_spec"};
    void** const soxrSlots[] = {slot(f.soxr_create),  slot(f.soxr_process),
                                slot(f.soxr_clear),   slot(f.soxr_delete),
                                slot(f.soxr_io_spec), slot(f.soxr_quality_spec)};
    // The && means libsoxr is not tried when libsndfile fails, so `problem` names only the first
    // library that failed.
    loaded.complete =
        Bind(kSndfileName, kSndfilePackage, sndfileNames, sndfileSlots, loaded.problem) &&
        Bind(kSoxrName, kSoxrPackage, soxrNames, soxrSlots, loaded.problem);
    return loaded;
}

Loaded<LoudnessLibrary> LoadLoudness() {
    Loaded<LoudnessLibrary> loaded;
    LoudnessLibrary& f = loaded.functions;
    auto slot = [](auto& pointer) { return reinterpret_cast<void**>(&pointer); };
    const char* const names[] = {"ebur128_init", "ebur128_destroy", "ebur128_add_frames_double",
                                 "ebur128_loudness_global"};
    void** const slots[] = {slot(f.ebur128_init), slot(f.ebur128_destroy),
                            slot(f.ebur128_add_frames_double), slot(f.ebur128_loudness_global)};
    loaded.complete = Bind(kEbur128Name, kEbur128Package, names, slots, loaded.problem);
    return loaded;
}

}  // namespace

const SoundLibraries* LoadSoundLibraries(std::string* problem) {
    // Built once, safely from any thread; a failure is remembered too, so a library installed
    // later is not picked up until the program restarts.
    static const Loaded<SoundLibraries> loaded = Load();
    if (!loaded.complete) {
        if (problem) {
            *problem = loaded.problem;
        }
        return nullptr;
    }
    return &loaded.functions;
}

const LoudnessLibrary* LoadLoudnessLibrary(std::string* problem) {
    // Kept apart from the sound libraries, so a missing libebur128 stops only what measures
    // loudness.
    static const Loaded<LoudnessLibrary> loaded = LoadLoudness();
    if (!loaded.complete) {
        if (problem) {
            *problem = loaded.problem;
        }
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace tessaloom
