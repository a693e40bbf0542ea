// What a converted mix is asked for (engine/convert.h): the gains, the length rule, the placement
// and fades of one input, the level rules, and the output's format and container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/output_container.h"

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
    // libsndfile's reads of an input are served from a window of the file read 128 KiB at a
    // time (engine/converted_reader.cpp). Off: each read libsndfile asks for is a read of the
    // file of its own. The same bytes either way.
    bool readWindow = true;
    // A one-channel input that is not the model of a two-channel output is passed on as one
    // channel, and the mix adds it into both. Off: it is made two channels first, as any other
    // channel count is. The same bytes either way.
    bool monoAsOneChannel = true;
};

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

// One recipe says how one pair is mixed, whichever front end builds it (tessaloom-mix's flags,
// the windows' options): the converted mix's options above.
using MixRecipe = ConvertOptions;

// What a recipe's values may be: a level from -120 dB (a 24-bit input is silence below it) to
// +60 dB (past it every input is noise at full scale); a ratio within ±60 dB (past it one input
// lies below the other's 10-bit noise); a loudness target from -60 LUFS to full scale (the
// measure leaves out every 0.4 s block quieter than -70 LUFS and keeps blocks down to 10 LU or
// more below the loudness it finds: scaled to a target below -60 LUFS those blocks fall under
// -70 LUFS and the scaled mix measures louder than the target); a time within a year either way
// (past it no placement but a typing mistake); a rate and a channel count of the output.
namespace recipe_limits {
inline constexpr double kLeastDb = -120.0;
inline constexpr double kMostDb = 60.0;
inline constexpr double kMostSnrDb = 60.0;
inline constexpr double kLeastLufs = -60.0;
inline constexpr double kMostLufs = 0.0;
inline constexpr double kMostSeconds = 366.0 * 24 * 3600;
inline constexpr int kMostRate = 4'000'000;
inline constexpr int kMostChannels = 1024;
}  // namespace recipe_limits

// Why `recipe` cannot be mixed, checked once whoever built it and after any value was drawn: a
// value that is no finite number or lies outside recipe_limits (each gain as a factor of a
// level in dB), a placed input other than the first or second; nothing when it can. The
// container's sample formats and the placement against the inputs' lengths are checked by the
// mix itself, which knows the inputs (ContainerRefusal, and a placement that leaves nothing of
// the placed input).
std::optional<std::string> RecipeProblem(const MixRecipe& recipe);

}  // namespace tessaloom
