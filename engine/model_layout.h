// Where the samples of a WAV-family input lie, for the converted mix to write its output in that
// input's layout (engine/convert.h). Internal to the engine: nothing outside engine/ includes
// this header.
#pragma once

#include <optional>

#include "engine/sound_file.h"
#include "engine/wave_format.h"

namespace tessaloom {

// libsndfile's sample encodings as the format module names them; Unsupported for the rest.
SampleEncoding EncodingOfSndfile(int format);

// The layout of a WAV-family input whose samples the converted mix knows how to write
// (little-endian samples of an encoding the format module stores, where the file's own layout
// agrees with what libsndfile read); nothing for other containers and encodings.
std::optional<SoundLayout> LocateSamples(const SoundInput& input);

}  // namespace tessaloom
