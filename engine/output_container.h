// The containers the converted mix writes its output in (engine/convert.h), and the one rule
// that takes an output's container from its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

// The samples an output holds.
enum class OutputSamples { Model, Pcm16, Pcm24, Pcm32, Float };

// The container an output is written in, all but WAV through libsndfile. The samples each holds:
//   Wav     the model's encoding, as engine/convert.h describes it (float where a WAV file
//           cannot hold it).
//   Flac    integers of 8, 16 or 24 bits: an 8-bit model gives 8 bits, a 16-bit, A-law or u-law
//           model 16, any other (32-bit, float, a lossy or compressed encoding) 24. Pcm32 and
//           Float are refused (ContainerRefusal).
//   Vorbis  Ogg Vorbis at quality 0.5 of 0 to 1 (libsndfile's scale; about 160 kbit/s for
//           44.1 kHz stereo), fed float samples clamped to full scale (a sample past it counts
//           as clipped). Any OutputSamples but Model is refused: Vorbis stores no sample width.
//   Aiff    the model's encoding where an AIFF (or AIFF-C) file holds it (8-bit unsigned as
//           signed 8-bit), float otherwise.
enum class OutputContainer { Wav, Flac, Vorbis, Aiff };

// The container an output named `path` is written in: its name ending (without regard to case)
// in .flac, .ogg or .oga, .aif or .aiff gives that container, any other name a WAV file. The one
// rule of tessaloom-mix's outputs, two files or a batch (MixOptions::containerByName); the
// windows write WAV files whatever the name. Callers choose through OutputContainerFor
// (engine/convert.h).
OutputContainer ContainerOfName(std::string_view path);
// "WAV", "FLAC", "Ogg Vorbis", "AIFF".
const char* ContainerName(OutputContainer container);
// Why `container` cannot hold `samples` asked for (a sentence naming `output`); nothing when it
// can.
std::optional<std::string> ContainerRefusal(OutputContainer container, OutputSamples samples,
                                            const std::string& output);

}  // namespace tessaloom
