/*
 * Gathers what the engine reports about one sound file. InspectSound stops at the first step that
 * fails (the source not open, the libraries not loadable, libsndfile refusing the sound) and
 * returns a SoundInfo holding only `problem`. Otherwise it copies libsndfile's format, channels,
 * rate and frame count, names the container and encoding, and adds where the samples start and the
 * file's chunk list.
 */
#include "engine/sound_info.h"

#include "engine/byte_file.h"
#include "engine/model_layout.h"
#include "engine/sound_file.h"
#include "engine/sound_libraries.h"

namespace tessaloom {
namespace {

// The bytes of a source, wherever it holds them.
const ByteSource& BytesOf(const MixSource& source, std::optional<MemoryBytes>& held) {
    // With no bytes held in memory the source's file is read; otherwise the held bytes are wrapped
    // in `held`, which must outlive the returned reference.
    if (source.heldBytes().empty()) {
        return source.file();
    }
    return held.emplace(source.heldBytes());
}

}  // namespace

SoundInfo InspectSound(const std::string& path) {
    return InspectSound(*MixSource::Open(path));
}

SoundInfo InspectSound(const MixSource& source) {
    SoundInfo result;
    if (!source.isOpen()) {
        result.problem = source.openProblem();
        return result;
    }
    std::string missing;
    if (!LoadSoundLibraries(&missing)) {
        result.problem = missing;
        return result;
    }
    SoundInput input;
    if (auto problem = input.openSound(source)) {
        result.problem = *problem;
        return result;
    }
    result.readable = true;
    result.format = input.info.format;
    result.channels = input.info.channels;
    result.sampleRate = input.info.samplerate;
    result.frames = input.info.frames;
    // Container and encoding are named separately; a name is set only when SFC_GET_FORMAT_INFO
    // succeeds and gives one.
    for (int part : {SF_FORMAT_TYPEMASK, SF_FORMAT_SUBMASK}) {
        SF_FORMAT_INFO name{};
        name.format = input.info.format & part;
        if (Libs().sf_command(nullptr, SFC_GET_FORMAT_INFO, &name, sizeof name) == 0 && name.name) {
            (part == SF_FORMAT_TYPEMASK ? result.container : result.encoding) = name.name;
        }
    }
    if (auto layout = LocateSamples(input)) {
        result.dataStart = layout->dataStart;
    }
    std::optional<MemoryBytes> held;
    result.chunks = ListChunks(BytesOf(source, held));
    return result;
}

}  // namespace tessaloom
