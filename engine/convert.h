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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "engine/wave_format.h"

namespace tessaloom {

// Which input's format and length the output takes.
enum class MixLength {
    Longer,  // the longer input in time (the first one when both last equally long)
    First,
    Second,
};

// The fast paths of the converted mix, each of which tests turn off to compare it with the
// plain way (tests/engine/convert_test.cpp runs every pair under every combination).
struct ConvertPaths {
    // The next block is read on the workspace's reader thread while this thread mixes and writes
    // the one before. Off: both are read here, block after block. The same bytes either way.
    bool readerThread = true;
    // The model's stored samples are decoded here where that decoding is exact, not by
    // libsndfile. Off: libsndfile decodes them. The same bytes either way.
    bool directDecoding = true;
    // A WAV model of an encoding this engine writes is written in its own layout: its chunks
    // copied, the samples encoded here. Off: libsndfile writes the output as it does for a
    // model of another container (a WAV file holding only its format and samples, RF64 past
    // 4 GiB) in the model's encoding: the same samples for integer PCM, float and u-law; A-law
    // is encoded by libsndfile's own table, which puts some samples one step away from ours.
    bool laidOutWriter = true;
    // With a level rule (snr, loudness), a mix short enough to be held whole (kHeldSamples in
    // engine/convert.cpp) is read in one block that every pass takes: the measuring passes read
    // the inputs, the pass that writes takes their samples as read. Off: blocks of the default
    // size, the inputs read again from their start for each pass. The same samples either way;
    // the mean squares summed over one block rather than several differ by rounding only.
    bool holdShortMix = true;
};

// The samples an output holds.
enum class OutputSamples { Model, Pcm16, Pcm24, Pcm32, Float };

// The container an output is written in, all but WAV through libsndfile. The samples each holds:
//   Wav     the model's encoding, as described above (float where a WAV file cannot hold it).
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
// windows write WAV files whatever the name.
OutputContainer ContainerOfName(std::string_view path);
// "WAV", "FLAC", "Ogg Vorbis", "AIFF".
const char* ContainerName(OutputContainer container);
// Why `container` cannot hold `samples` asked for (a sentence naming `output`); nothing when it
// can.
std::optional<std::string> ContainerRefusal(OutputContainer container, OutputSamples samples,
                                            const std::string& output);

struct ConvertOptions {
    // Factor applied to each input's samples (first, second).
    double gain[2] = {0.5, 0.5};
    MixLength length = MixLength::Longer;
    // The input the output is not modelled on starts again from its beginning whenever it ends,
    // until the output is full.
    bool loop = false;
    // Where one input lands in the output (`placed`: the second by default; a batch mixing its
    // --with file into each input places the first): it starts `at` seconds after the other
    // one, and a negative `at` skips its first -at seconds. `at` is rounded once to the output's
    // frames, round(at × output rate). The length rule Longer counts the placed input where it
    // lands (its length in seconds plus `at`). A placed input that is the model is read through
    // libsndfile, which writes the output (see outputSamples).
    double at = 0;
    int placed = 1;
    // The placed input is taken from its own frame `start` (in its own rate, taken modulo its
    // length) rather than from its beginning: it runs on to its end, then wraps to its
    // beginning, as though rotated; it still lasts its own length (with `loop`, it goes on
    // repeating from there). `at` and the fades apply to it as it is then: a negative `at`
    // skips the first frames of the rotated input.
    std::uint64_t start = 0;
    // The placed input fades in over its first `fadeIn` seconds and out over its last `fadeOut`
    // seconds as it lands in the output (after `at`, `loop` and the cut to the output's length),
    // on half a cosine: at frame n of a fade of N = round(T × output rate) frames, counted from
    // the silent end, the gain is 0.5 - 0.5 × cos(π × n / N).
    double fadeIn = 0;
    double fadeOut = 0;
    // A signal-to-noise ratio in dB: the placed input's gain is worked out (and gain[placed]
    // left aside) so that, as both inputs sound in the output (converted to its rate and
    // channels, placed, faded, looped and cut to its length, the other input at its own gain),
    // the other input's RMS level is `snr` dB above the placed input's, both measured over the
    // same output frames: those where both sound, from where the placed input lands up to
    // where the first of the two ends (a looped input never ends; the model ends with the
    // output). The RMS of an input is taken over all its samples in those frames (a one-channel
    // input heard in two channels counts once). No such frame, or either input silent over
    // them (or a gain that would not be finite), and the pair is mixed at gain[] as without
    // `snr`, and MixResult::snrMiss says why. Measured by a pass over the inputs that writes
    // nothing, ahead of the pass that mixes.
    std::optional<double> snr;
    // An integrated loudness in LUFS (ITU-R BS.1770 / EBU R128, as libebur128 measures it, on
    // its default channel map: for six channels L, R, C, LFE left out, Ls, Rs): the mix (at the
    // gains above, `snr`'s included) is measured by a pass that writes nothing, then scaled as a
    // whole so that its loudness is `loudness` (loudness scales as 20 log10 of the factor). Samples
    // that the scale pushes past full scale in an integer output are clipped and counted as
    // any others (MixResult::clipped). A mix with no integrated loudness (silent, below the
    // -70 LUFS gate, or shorter than one 0.4 s block) is left unscaled, and
    // MixResult::loudnessMiss says so. Needs libebur128 (LoadLoudnessLibrary): without it the
    // mix is refused at step 106 and nothing is written.
    std::optional<double> loudness;
    // Frames read, mixed and written at a time; 0 takes the default.
    std::size_t bufferFrames = 0;
    // The output's samples, rate and channel count; the model's by default. Any of them changed,
    // or a model that is not a WAV file of the encodings above, has libsndfile write the output:
    // a WAV file (RF64 past 4 GiB) holding only its format and samples, every input converted
    // to that format, and as long in time as the model.
    OutputSamples outputSamples = OutputSamples::Model;
    int outputRate = 0;
    int outputChannels = 0;
    // The output's container; MixOptions::containerByName takes it from the output's name
    // instead. Only a WAV output is ever written in the model's own layout.
    OutputContainer container = OutputContainer::Wav;
    ConvertPaths paths;
};

// One chunk of a RIFF, RF64 or Wave64 file (see engine/wave_format.h).
using SoundChunk = WaveChunk;

// What the engine sees in a file: libsndfile's view of its sound, and where its samples lie.
struct SoundInfo {
    bool readable = false;  // libsndfile opened it as sound
    std::string problem;    // why not, when it is not readable
    int format = 0;         // libsndfile's SF_FORMAT_* value (container | sample encoding)
    std::string container;  // "WAV (Microsoft)", "FLAC (Free Lossless Audio Codec)"...
    std::string encoding;   // "Signed 24 bit PCM", "32 bit float"...
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    // Where the samples begin, when the converted mix can write this file's layout.
    std::optional<std::uint64_t> dataStart;
    std::vector<SoundChunk> chunks;
};
SoundInfo InspectSound(const std::string& path);
// The same for a source opened beforehand.
SoundInfo InspectSound(const MixSource& source);

// What a converted mix found on the way.
struct ConvertReport {
    // The largest magnitude of the mixed samples before rounding, as a fraction of full scale:
    // past 1 the mix clipped (where `clamps`), unless the output holds float samples.
    double peak = 0;
    bool clamps = true;  // the output's samples are integers, clamped to their range
};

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
