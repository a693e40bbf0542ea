#include "engine/sound_libraries.h"

#include <dlfcn.h>

namespace tessaloom {
namespace {

// The libraries by their Debian packages' sonames.
constexpr const char* kSndfileName = "libsndfile.so.1";
constexpr const char* kSoxrName = "libsoxr.so.0";

struct Loaded {
    SoundLibraries functions;
    bool complete = false;
    std::string problem;
};

// Opens `name` and fills the pointers `names` lists (in the order of `slots`); the problem
// otherwise. The library stays loaded for the rest of the program.
template <std::size_t N>
bool Bind(const char* name, const char* package, const char* const (&names)[N],
          void** const (&slots)[N], std::string& problem) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        problem = std::string(name) + " cannot be loaded (" + (why ? why : "unknown reason") +
                  "); install " + package;
        return false;
    }
    for (std::size_t k = 0; k < N; ++k) {
        *slots[k] = dlsym(library, names[k]);
        if (!*slots[k]) {
            problem = std::string(name) + " has no function " + names[k] + "; install " + package;
            return false;
        }
    }
    return true;
}

Loaded Load() {
    Loaded loaded;
    SoundLibraries& f = loaded.functions;
    // A function pointer is written through a void* slot, as dlsym hands it out (POSIX).
    auto slot = [](auto& pointer) { return reinterpret_cast<void**>(&pointer); };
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
    loaded.complete =
        Bind(kSndfileName, "libsndfile1", sndfileNames, sndfileSlots, loaded.problem) &&
        Bind(kSoxrName, "libsoxr0", soxrNames, soxrSlots, loaded.problem);
    return loaded;
}

}  // namespace

const SoundLibraries* LoadSoundLibraries(std::string* problem) {
    static const Loaded loaded = Load();
    if (!loaded.complete) {
        if (problem) {
            *problem = loaded.problem;
        }
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace tessaloom
