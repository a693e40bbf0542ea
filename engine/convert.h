// The converted mix: any two recordings libsndfile reads, whatever their sample formats, rates
// and channel counts, mixed into the format of one of them.
//
// The output takes the sample format, rate, channel count, length and header chunks of the
// input it is modelled on (the longer one in time by default; the first one when both last
// equally long). Where that input is a WAV file (RIFF, RF64 or Wave64) whose samples are
// 8/16/24/32-bit PCM, 32/64-bit float, A-law or u-law, the output is that input byte for byte
// except for its samples: every chunk ahead of and after the sample data is copied as it is,
// and the data size stays valid because the output holds as many frames as that input.
// Otherwise (a FLAC, AIFF or Ogg model, or an output format asked for in ConvertOptions)
// libsndfile writes the output as a WAV file of the model's duration, RF64 once past 4 GiB;
// an output in another container (ConvertOptions::container) is always written by libsndfile.
//
// The other input is brought to that format:
//   - channels: one channel is copied to every output channel; many channels to one are
//     averaged; more than two channels to two are mixed down by the places of the channels
//     (StereoDownmix in engine/channel_rate.h: the WAVE_FORMAT_EXTENSIBLE channel mask, or the
//     layout FLAC and Ogg give a channel count): left and right kept, centre and surrounds to
//     their sides at -3 dB, the LFE left out, each side normalised to a sum of weights of 1.
//     Otherwise (the plain rule, also where the layout is not known: MixResult::
//     plainChannelRule) N channels to M (both more than one): with fewer output channels,
//     output channel c is the average of the input channels c, c + M, c + 2M...; with more
//     output channels, channel c takes input channel c and the channels beyond the input's are
//     silent.
//   - rate: resampled with libsoxr at high quality (linear phase, 20 bits).
//   - length: cut at the output's end, or silent after its own end (repeated with `loop`).
// Each sample is then gain[0] × first + gain[1] × second (half each by default, so the mix of
// two full-scale inputs never clips; or as a signal-to-noise ratio and a loudness target set
// them, ConvertOptions::snr and loudness, measured by passes ahead of the mix), rounded to the
// nearest step of the output's sample format (halfway cases to even) and clamped to its range;
// float output is stored unclamped. A float sample that is no number (NaN, an infinity) is taken as
// silence, 0, as it is read, before it is resampled or mixed, and counted (MixResult::nonFinite).
// Two matching 16-bit PCM WAV files at half level each, neither placed, faded, looped nor
// levelled, written as 16-bit samples of their rate and channels (FLAC, AIFF, or WAV asked for
// 16 bits), keep the word mix's rule instead: each word halved, truncating, then summed, so that
// every lossless container holds the samples of the word mix's WAV result.
#pragma once

#include <optional>
#include <string>

#include "engine/convert_options.h"
#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "engine/output_container.h"
#include "engine/sound_info.h"
#include "engine/wave_format.h"

namespace tessaloom {

// What a converted mix found on the way.
struct ConvertReport {
    // The largest magnitude of the mixed samples before rounding, as a fraction of full scale:
    // past 1 the mix clipped (where `clamps`), unless the output holds float samples.
    double peak = 0;
    bool clamps = true;  // the output's samples are integers, clamped to their range
};

// The container the output MergedFile of a converted mix is written in: the one its name gives
// (engine/output_container.h) where options.containerByName, convert.container otherwise. Every
// choice of an output's container goes through here.
OutputContainer OutputContainerFor(const MixOptions& options, const std::string& MergedFile,
                                   const ConvertOptions& convert);

// True when the pair is mixed word by word, exactly as two 16-bit files: both are RIFF/WAVE
// files of 16-bit integer PCM with the same sample rate and channel count.
bool IsExactPair(const WaveInfo& first, const WaveInfo& second);

// Mixes two sources opened beforehand through the conversion described above, when libsndfile
// reads both as sound and a WAV file can hold the output's format; nothing (nothing reported,
// nothing written) otherwise, and then `notConverted`, where given, holds why and the step that
// says so (106/108 an input libsndfile cannot read, 124 an output format no WAV file holds).
// The output is written to a temporary file beside MergedFile and takes its place only when
// complete. Failing steps are reported through `events` with MergeWave's step numbers: 114/118
// the copy of the model's chunks (or an output that cannot be made there), 124 the output,
// 126/128 reads, 142 writes, 150 the final rename. options.keepOlderOnFailure ends the mix at
// the first failed step; the reading strategy and buffer size of `options` do not apply here.
// Never throws.
std::optional<MixResult> MergeConvertedSources(const MixSource& first, const MixSource& second,
                                               const std::string& MergedFile,
                                               const MixEvents& events, const MixOptions& options,
                                               const ConvertOptions& convert = {},
                                               ConvertReport* report = nullptr,
                                               MixWorkspace* workspace = nullptr,
                                               StepFailure* notConverted = nullptr);

// The same from paths, for a caller that wants the conversion whatever the pair: an input that
// cannot be read as sound is reported at 106/108, an output format no WAV file holds at 124,
// and nothing is written then.
MixResult MergeConverted(const std::string& FirstFile, const std::string& SecondFile,
                         const std::string& MergedFile, const MixEvents& events = {},
                         const ConvertOptions& convert = {}, const MixOptions& options = {},
                         ConvertReport* report = nullptr);

}  // namespace tessaloom
