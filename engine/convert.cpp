#include "engine/convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "engine/byte_file.h"
#include "engine/channel_rate.h"
#include "engine/helper_thread.h"
#include "engine/mix_frame.h"
#include "engine/mix_text.h"
#include "engine/sample_codec.h"
#include "engine/sound_file.h"
#include "engine/sound_libraries.h"
#include "engine/step_reporter.h"
#include "engine/wave_format.h"
#include "fs/failure.h"

namespace tessaloom {
namespace {

// The bits of an integer output encoding's samples (A-law and u-law as their 16-bit linear
// samples).
int IntegerBits(int encoding) {
    return encoding == SF_FORMAT_PCM_U8 || encoding == SF_FORMAT_PCM_S8 ? 8
           : encoding == SF_FORMAT_PCM_24                               ? 24
           : encoding == SF_FORMAT_PCM_32                               ? 32
                                                                        : 16;
}

// Samples (frames × channels) read, mixed and written at a time by default, whatever the
// channel count: files may declare up to 1024 channels.
constexpr std::size_t kDefaultBufferSamples = 32768;
// The most samples (of the output's channels, or of the widest input) of a mix held whole in
// one block between the passes of its level rules (ConvertPaths::holdShortMix): 2 MiB a buffer,
// six seconds of 44.1 kHz stereo.
constexpr std::size_t kHeldSamples = 262144;
// The inputs are read this many bytes at a time, whatever libsndfile asks for.
constexpr std::size_t kReadWindowBytes = 128u << 10;

// ---------------------------------------------------------------------------------------------
// Where the samples of a WAV-family file lie, for writing an output in its layout.

// libsndfile's sample encodings as the format module names them; Unsupported for the rest.
SampleEncoding EncodingOfSndfile(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            return SampleEncoding::Unsigned8;
        case SF_FORMAT_PCM_16:
            return SampleEncoding::Signed16;
        case SF_FORMAT_PCM_24:
            return SampleEncoding::Signed24;
        case SF_FORMAT_PCM_32:
            return SampleEncoding::Signed32;
        case SF_FORMAT_FLOAT:
            return SampleEncoding::Float32;
        case SF_FORMAT_DOUBLE:
            return SampleEncoding::Float64;
        case SF_FORMAT_ULAW:
            return SampleEncoding::Ulaw;
        case SF_FORMAT_ALAW:
            return SampleEncoding::Alaw;
        default:
            return SampleEncoding::Unsupported;
    }
}

// The layout of a WAV-family input whose samples this file knows how to write (little-endian
// samples of an encoding the format module stores, where the file's own layout agrees with
// what libsndfile read); nothing for other containers and encodings.
std::optional<SoundLayout> LocateSamples(const SoundInput& input) {
    const int container = input.info.format & SF_FORMAT_TYPEMASK;
    if ((input.info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG) {
        return std::nullopt;
    }
    const SampleEncoding encoding = EncodingOfSndfile(input.info.format);
    const int bytesPerSample = BytesPerSample(encoding);
    if (bytesPerSample == 0) {
        return std::nullopt;
    }
    const SoundLayout& file = input.file->info().layout;
    if (!file.hasData) {
        return std::nullopt;
    }
    const bool riff = (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) &&
                      file.container == WaveContainer::Riff && file.hasFormat &&
                      file.bitsPerSample == 8 * bytesPerSample;
    const bool rf64 = container == SF_FORMAT_RF64 && file.container == WaveContainer::Rf64;
    const bool wave64 = container == SF_FORMAT_W64 && file.container == WaveContainer::Wave64;
    if (!riff && !rf64 && !wave64) {
        return std::nullopt;
    }
    SoundLayout layout;
    layout.container = file.container;
    layout.encoding = encoding;
    layout.bytesPerSample = bytesPerSample;
    layout.channels = input.info.channels;
    layout.sampleRate = input.info.samplerate;
    layout.frames = static_cast<std::uint64_t>(input.info.frames);
    layout.dataStart = file.dataStart;
    layout.dataBytes = layout.frames * layout.frameBytes();
    if (layout.dataStart > input.file->size() ||
        layout.dataBytes > input.file->size() - layout.dataStart) {
        return std::nullopt;
    }
    return layout;
}

// The bytes of a source, wherever it holds them.
const ByteSource& BytesOf(const MixSource& source, std::optional<MemoryBytes>& held) {
    if (source.heldBytes().empty()) {
        return source.file();
    }
    return held.emplace(source.heldBytes());
}

// mixed[i] = modelGain × model[i] + otherGain × other(i) for the `count` samples; returns the
// largest magnitude among them and `peak`.
template <typename Other>
double MixSamples(double* __restrict mixed, const double* __restrict model, std::size_t count,
                  double modelGain, double otherGain, Other other, double peak) {
    // Two running maxima, so that a sample need not wait for the one before it.
    double peakEven = peak;
    double peakOdd = peak;
    auto mix = [&](std::size_t i) {
        const double sample = modelGain * model[i] + otherGain * other(i);
        mixed[i] = sample;
        return std::abs(sample);
    };
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        peakEven = std::max(peakEven, mix(i));
        peakOdd = std::max(peakOdd, mix(i + 1));
    }
    if (i < count) {
        peakEven = std::max(peakEven, mix(i));
    }
    return std::max(peakEven, peakOdd);
}

// The sum of the squares of the `count` samples.
double SumOfSquares(const double* samples, std::size_t count) {
    // Two running sums, so that a sample need not wait for the one before it.
    double even = 0;
    double odd = 0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        even += samples[i] * samples[i];
        odd += samples[i + 1] * samples[i + 1];
    }
    if (i < count) {
        even += samples[i] * samples[i];
    }
    return even + odd;
}

// How many of the `count` samples lie at or above `above`, or below `below`.
std::uint64_t CountClipped(const double* samples, std::size_t count, double below, double above) {
    std::uint64_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        clipped += static_cast<std::uint64_t>(samples[i] >= above || samples[i] < below);
    }
    return clipped;
}

// libsndfile's encoding for the samples asked for; `model` for the model's own.
int EncodingOf(OutputSamples samples, int model) {
    switch (samples) {
        case OutputSamples::Pcm16:
            return SF_FORMAT_PCM_16;
        case OutputSamples::Pcm24:
            return SF_FORMAT_PCM_24;
        case OutputSamples::Pcm32:
            return SF_FORMAT_PCM_32;
        case OutputSamples::Float:
            return SF_FORMAT_FLOAT;
        case OutputSamples::Model:
            break;
    }
    return model;
}

// libsndfile's format for an output in `container` whose samples are `encoding` (the model's or
// those asked for), as ContainerOfName's containers hold them (see OutputContainer). A WAV
// output is RF64, downgraded to a plain WAV file while its sizes fit in 32 bits.
int ContainerFormat(OutputContainer container, int encoding) {
    switch (container) {
        case OutputContainer::Flac:
            return SF_FORMAT_FLAC |
                   (encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8
                    : encoding == SF_FORMAT_PCM_16 || encoding == SF_FORMAT_ULAW ||
                            encoding == SF_FORMAT_ALAW
                        ? SF_FORMAT_PCM_16
                        : SF_FORMAT_PCM_24);
        case OutputContainer::Vorbis:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case OutputContainer::Aiff:
            return SF_FORMAT_AIFF | (encoding == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8 : encoding);
        case OutputContainer::Wav:
            break;
    }
    return SF_FORMAT_RF64 | encoding;
}

// The most channels and the highest rate a FLAC stream holds.
constexpr int kFlacMostChannels = 8;
constexpr int kFlacHighestRate = 655350;
// libsndfile's Vorbis quality, 0 to 1.
constexpr double kVorbisQuality = 0.5;

// True when one input is placed, started past its beginning or faded (ConvertOptions::at,
// start, fadeIn, fadeOut).
bool Places(const ConvertOptions& convert) {
    return (std::isfinite(convert.at) && convert.at != 0) || convert.start > 0 ||
           convert.fadeIn > 0 || convert.fadeOut > 0;
}

int ModelIndex(const SF_INFO& first, const SF_INFO& second, const ConvertOptions& convert) {
    const MixLength length = convert.length;
    if (length == MixLength::Longer && std::isfinite(convert.at) && convert.at != 0 &&
        first.samplerate > 0 && second.samplerate > 0) {
        // The placed input counts where it lands.
        double seconds[2] = {static_cast<double>(first.frames) / first.samplerate,
                             static_cast<double>(second.frames) / second.samplerate};
        seconds[convert.placed == 0 ? 0 : 1] += convert.at;
        return seconds[0] < seconds[1] ? 1 : 0;
    }
    switch (length) {
        case MixLength::First:
            return 0;
        case MixLength::Second:
            return 1;
        case MixLength::Longer:
            break;
    }
    // Compared exactly: frames₀ / rate₀ < frames₁ / rate₁.
    const auto lhs = static_cast<__int128>(first.frames) * second.samplerate;
    const auto rhs = static_cast<__int128>(second.frames) * first.samplerate;
    return lhs < rhs ? 1 : 0;
}

}  // namespace

OutputContainer ContainerOfName(std::string_view path) {
    const std::size_t dot = path.find_last_of("./\\");
    if (dot == std::string_view::npos || path[dot] != '.') {
        return OutputContainer::Wav;
    }
    std::string ending(path.substr(dot + 1));
    for (char& c : ending) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return ending == "flac"                      ? OutputContainer::Flac
           : ending == "ogg" || ending == "oga"  ? OutputContainer::Vorbis
           : ending == "aif" || ending == "aiff" ? OutputContainer::Aiff
                                                 : OutputContainer::Wav;
}

const char* ContainerName(OutputContainer container) {
    switch (container) {
        case OutputContainer::Flac:
            return "FLAC";
        case OutputContainer::Vorbis:
            return "Ogg Vorbis";
        case OutputContainer::Aiff:
            return "AIFF";
        case OutputContainer::Wav:
            break;
    }
    return "WAV";
}

std::optional<std::string> ContainerRefusal(OutputContainer container, OutputSamples samples,
                                            const std::string& output) {
    if (container == OutputContainer::Flac &&
        (samples == OutputSamples::Pcm32 || samples == OutputSamples::Float)) {
        return "'" + output + "' is a FLAC file, which holds 8-, 16- or 24-bit samples, not " +
               (samples == OutputSamples::Float ? "float" : "32-bit") + " ones";
    }
    if (container == OutputContainer::Vorbis && samples != OutputSamples::Model) {
        return "'" + output + "' is an Ogg Vorbis file, which stores no sample width";
    }
    return std::nullopt;
}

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

bool IsExactPair(const WaveInfo& first, const WaveInfo& second) {
    auto pcm16 = [](const WaveInfo& info) {
        return info.riffWave && info.hasFormat && info.hasData &&
               (info.formatCode == 1 || info.formatCode == 0xFFFE) &&
               info.header.BitsPerSample == 16;
    };
    return pcm16(first) && pcm16(second) && first.header.SampleRate == second.header.SampleRate &&
           first.header.Channels == second.header.Channels;
}

// The buffers of converted mixes, kept in a MixWorkspace between mixes.
struct ConvertBuffers : MixWorkspace::Converted {
    // Two blocks: one is mixed and written while the next one is read into the other.
    std::vector<double> model[2];  // the model's samples
    std::vector<double> other[2];
    std::vector<double> mixed;          // the mixed samples of the block being written
    std::vector<std::byte> stored[2];   // the model's samples as stored, where read so
    std::vector<std::byte> bytes;       // encoded samples, and the model's chunks on their way
    std::vector<int> integers;          // samples handed to libsndfile
    StreamBuffers streams[2];           // the other input's, the model's
    std::vector<std::byte> windows[2];  // the inputs' reads ahead of libsndfile
    HelperThread reader;                // reads the next block while this thread writes one
};

namespace {

// One converted mix, as stages: prepare (nothing reported or written), refuse, open the
// output, copy the head, mix, copy the tail, commit.
class ConvertRun {
  public:
    ConvertRun(const MixSource& first, const MixSource& second, const std::string& mergedFile,
               const MixEvents& events, const MixOptions& mix, const ConvertOptions& convert,
               MixWorkspace* workspace)
        : source_{&first, &second},
          mergedFile_(mergedFile),
          events_(events),
          mix_(mix),
          convert_(convert),
          frame_(first, second, mergedFile, events, mix),
          reporter_(frame_.reporter()),
          output_(frame_.output()),
          buffers_(&BuffersIn(workspace, ownBuffers_)),
          integers_(buffers_->integers),
          bytes_(buffers_->bytes),
          gain_{convert.gain[0], convert.gain[1]},
          passCount_(1 + (convert.snr ? 1 : 0) + (convert.loudness ? 1 : 0)) {}

    // Opens both inputs as sound and finds where the model's samples lie. False when either
    // cannot be read as sound or the model's layout cannot be written.
    bool prepare(std::string* problem = nullptr, int* problemLine = nullptr) {
        const int headerLines[2] = {kLineReadFirstHeader, kLineReadSecondHeader};
        for (int k = 0; k < 2; ++k) {
            auto failure = source_[k]->isOpen() ? input_[k].openSound(*source_[k])
                                                : std::optional(source_[k]->openProblem());
            if (failure) {
                if (problem) {
                    *problem = mix_text::NotSound(source_[k]->path(), *failure);
                    *problemLine = headerLines[k];
                }
                return false;
            }
        }
        model_ = ModelIndex(input_[0].info, input_[1].info, convert_);
        const SF_INFO& model = input_[model_].info;
        outRate_ = convert_.outputRate > 0 ? convert_.outputRate : model.samplerate;
        outChannels_ = convert_.outputChannels > 0 ? convert_.outputChannels : model.channels;
        outEncoding_ = EncodingOf(convert_.outputSamples, model.format & SF_FORMAT_SUBMASK);
        placed_ = Places(convert_) ? (convert_.placed == 0 ? 0 : 1) : -1;
        decideLoop();
        const OutputContainer container = convert_.container;
        if (auto refusal = ContainerRefusal(container, convert_.outputSamples, mergedFile_)) {
            if (problem) {
                *problem = std::move(*refusal);
                *problemLine = kLineOpenMerged;
            }
            return false;
        }
        if (container == OutputContainer::Wav && convert_.paths.laidOutWriter &&
            outRate_ == model.samplerate && outChannels_ == model.channels &&
            outEncoding_ == (model.format & SF_FORMAT_SUBMASK) && placed_ != model_) {
            layout_ = LocateSamples(input_[model_]);
        }
        if (layout_) {
            outFrames_ = static_cast<std::uint64_t>(model.frames);
            place();
            findOverlap();
            return true;
        }
        // libsndfile writes the output: a WAV file (RF64 once past 4 GiB) of the model's
        // encoding, or of float samples where a WAV file cannot hold that encoding; in another
        // container the samples it holds (ContainerFormat).
        SF_INFO target{};
        target.samplerate = outRate_;
        target.channels = outChannels_;
        target.format = ContainerFormat(container, outEncoding_);
        if (!Libs().sf_format_check(&target) && convert_.outputSamples == OutputSamples::Model) {
            target.format = ContainerFormat(container, SF_FORMAT_FLOAT);
        }
        const bool flacTooWide = container == OutputContainer::Flac &&
                                 (outChannels_ > kFlacMostChannels || outRate_ > kFlacHighestRate);
        if (!Libs().sf_format_check(&target) || outChannels_ > 1024 || flacTooWide) {
            if (problem) {
                *problem =
                    container == OutputContainer::Wav
                        ? mix_text::NoWavFileOf(outChannels_, outRate_)
                        : mix_text::NoFileOf(ContainerName(container), outChannels_, outRate_);
                *problemLine = kLineOpenMerged;
            }
            return false;
        }
        outEncoding_ = target.format & SF_FORMAT_SUBMASK;
        writerFormat_ = target.format;
        outFrames_ = static_cast<std::uint64_t>(
            (static_cast<__int128>(model.frames) * outRate_ + model.samplerate / 2) /
            model.samplerate);
        place();
        findOverlap();
        return true;
    }

    // Whether the input the output is not modelled on is looped: an input shorter than one
    // frame of the output is not (each pass would give less than a frame, and the passes would
    // grow with the output without bound).
    void decideLoop() {
        const SF_INFO& looped = input_[1 - model_].info;
        otherLooped_ = convert_.loop && looped.samplerate > 0 &&
                       static_cast<__int128>(looped.frames) * outRate_ >= looped.samplerate;
    }

    // Input k's frames in the output's rate.
    std::int64_t framesInOutput(int k) const {
        const SF_INFO& info = input_[k].info;
        return static_cast<std::int64_t>(
            info.samplerate > 0
                ? (static_cast<__int128>(info.frames) * outRate_ + info.samplerate / 2) /
                      info.samplerate
                : 0);
    }

    // The output frames where both inputs sound, over which ConvertOptions::snr measures them:
    // from where the placed input lands to where it or the other input ends, the first of the
    // two (the model and a looped input end with the output).
    void findOverlap() {
        if (!convert_.snr) {
            return;
        }
        const int placed = convert_.placed == 0 ? 0 : 1;
        auto end = [&](int k) {
            if (k == model_ || otherLooped_) {
                return outFrames_;
            }
            return std::min(outFrames_, static_cast<std::uint64_t>(
                                            std::max<std::int64_t>(0, framesInOutput(k))));
        };
        std::uint64_t begin = 0;
        std::uint64_t placedEnd = end(placed);
        if (placed_ == placed) {
            begin = lead_;
            placedEnd = landedEnd_;
        }
        overlapBegin_ = begin;
        overlapEnd_ = std::max(begin, std::min(placedEnd, end(1 - placed)));
    }

    // Where the placed input lands in the output's frames, and the output's length where the
    // model is the placed input.
    void place() {
        if (placed_ < 0) {
            return;
        }
        const double at = std::isfinite(convert_.at) ? convert_.at : 0.0;
        const std::int64_t offset = std::llround(at * outRate_);
        offset_ = offset;
        const std::int64_t frames = framesInOutput(placed_);
        if (placed_ == model_) {
            outFrames_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames + offset));
        }
        const auto total = static_cast<std::int64_t>(outFrames_);
        lead_ = static_cast<std::uint64_t>(std::clamp<std::int64_t>(offset, 0, total));
        const bool looped = convert_.loop && placed_ != model_;
        // Past its end an input that is not looped is silence: no more of it is read to skip.
        skip_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, -offset));
        if (!looped) {
            skip_ = std::min(skip_, static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames)));
        }
        landedEnd_ = looped ? outFrames_
                            : static_cast<std::uint64_t>(
                                  std::clamp<std::int64_t>(offset + frames, lead_, total));
        auto fadeFrames = [&](double seconds) {
            return seconds > 0 && std::isfinite(seconds)
                       ? static_cast<std::uint64_t>(std::llround(seconds * outRate_))
                       : std::uint64_t{0};
        };
        fadeIn_ = fadeFrames(convert_.fadeIn);
        fadeOut_ = fadeFrames(convert_.fadeOut);
    }

    // The gain of the placed input's fades at output frame f.
    double fadeGain(std::uint64_t f) const {
        if (f < lead_ || f >= landedEnd_) {
            return 1.0;
        }
        double gain = 1.0;
        if (const std::uint64_t n = f - lead_; n < fadeIn_) {
            gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) /
                                         static_cast<double>(fadeIn_));
        }
        if (const std::uint64_t n = landedEnd_ - 1 - f; n < fadeOut_) {
            gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) /
                                         static_cast<double>(fadeOut_));
        }
        return gain;
    }

    // The mix, with the samples of each input that were no numbers.
    MixResult run() {
        MixResult result = runFrame();
        const int other = 1 - model_;
        result.nonFinite[other] = stream_ ? stream_->nonFinite() : 0;
        result.nonFinite[model_] = modelNonFinite_ + (modelStream_ ? modelStream_->nonFinite() : 0);
        result.plainChannelRule[other] = stream_ && stream_->plainChannelRule();
        result.plainChannelRule[model_] = modelStream_ && modelStream_->plainChannelRule();
        result.clipped = clipped_;
        result.snrGain = snrGain_;
        result.snrMiss = snrMiss_;
        result.loudnessScale = loudnessScale_;
        result.loudnessMiss = loudnessMiss_;
        result.frames = outFrames_;
        result.sampleRate = outRate_;
        result.gain[0] = gain_[0];
        result.gain[1] = gain_[1];
        if (placed_ >= 0) {
            result.placed = placed_;
            result.placedAt = offset_;
            const std::int64_t frames = input_[placed_].info.frames;
            result.placedStart =
                frames > 0 ? convert_.start % static_cast<std::uint64_t>(frames) : 0;
        }
        return result;
    }

    MixResult runFrame() {
        frame_.setModel(model_);
        if (!frame_.refuseOutputThatIsAnInput() || !start() || !levels()) {
            return end();
        }
        if (layout_) {
            if (!copy(0, layout_->dataStart) || !mixData() ||
                !copy(dataEnd(), source_[model_]->size())) {
                return end();
            }
        } else if (!mixData() || !closeWriter()) {
            return end();
        }
        return frame_.commit();
    }

    // The largest magnitude of the mixed samples before they were rounded and clamped.
    double peak() const { return peak_; }
    bool clamps() const {
        return outEncoding_ != SF_FORMAT_FLOAT && outEncoding_ != SF_FORMAT_DOUBLE;
    }

    // Reports why the pair could not be prepared.
    // Why nothing of the placed input lands in the output, once prepared: its frame at the
    // output's rate rounded onto or past the output's end, or a skip of all of it. Nothing when
    // some of it sounds, or when it holds no frame at all (an empty input is no placement).
    std::optional<StepFailure> placedNothing() const {
        if (placed_ < 0 || landedEnd_ > lead_ || (outFrames_ == 0 && placed_ != model_)) {
            return std::nullopt;
        }
        const std::int64_t frames = framesInOutput(placed_);
        if (frames <= 0) {
            return std::nullopt;
        }
        const int other = 1 - placed_;
        const double rate = outRate_;
        return StepFailure{
            mix_text::PlacedNothing(source_[placed_]->path(), static_cast<double>(offset_) / rate,
                                    static_cast<double>(frames) / rate, source_[other]->path(),
                                    static_cast<double>(outFrames_) / rate),
            placed_ == 0 ? kLineReadFirstHeader : kLineReadSecondHeader};
    }

    MixResult refuse(int line, std::string problem) {
        reporter_.report(line, std::move(problem));
        return end();
    }

  private:
    // The workspace's buffers (made on its first converted mix), or this mix's own.
    static ConvertBuffers& BuffersIn(MixWorkspace* workspace,
                                     std::unique_ptr<ConvertBuffers>& own) {
        if (!workspace) {
            own = std::make_unique<ConvertBuffers>();
            return *own;
        }
        if (!workspace->converted) {
            workspace->converted = std::make_unique<ConvertBuffers>();
        }
        return static_cast<ConvertBuffers&>(*workspace->converted);
    }

    // The output, the resampler and the buffers.
    bool start() {
        if (auto error = frame_.createOutput()) {
            frame_.reportCannotCreate(error);
            return false;
        }
        const int other = 1 - model_;
        const auto widest = static_cast<std::size_t>(
            std::max({outChannels_, input_[model_].info.channels, input_[other].info.channels, 1}));
        bufferFrames_ = convert_.bufferFrames > 0
                            ? convert_.bufferFrames
                            : std::max<std::size_t>(kDefaultBufferSamples / widest, 64);
        // A short mix with passes ahead of it is read once, in one block.
        held_ = (convert_.snr || convert_.loudness) && convert_.bufferFrames == 0 &&
                convert_.paths.holdShortMix && outFrames_ > 0 &&
                outFrames_ <= kHeldSamples / widest;
        if (held_) {
            bufferFrames_ = static_cast<std::size_t>(outFrames_);
        }
        heldRead_ = false;
        channels_ = static_cast<std::size_t>(outChannels_);
        // The samples rounded past the output's range (as RoundClamped rounds them, halfway
        // cases to even) are clipped: from (high + 1/2) / scale up, below (low - 1/2) / scale.
        // A-law and u-law go through 16-bit linear samples.
        // Vorbis is fed samples clamped to full scale: those past it are clipped.
        if (outEncoding_ == SF_FORMAT_VORBIS) {
            clipAbove_ = std::nextafter(1.0, 2.0);
            clipBelow_ = -1.0;
        } else {
            const int bits = IntegerBits(outEncoding_);
            const double scale = std::ldexp(1.0, bits - 1);
            clipAbove_ = (scale - 0.5) / scale;
            clipBelow_ = (-scale - 0.5) / scale;
        }
        readStored_ = layout_ && convert_.paths.directDecoding &&
                      DecodesExactly(EncodingOfSndfile(outEncoding_));
        readStoredAtStart_ = readStored_;
        storedFrames_ = 0;
        if (!makeStreams()) {
            return false;
        }
        try {
            buffers_->mixed.resize(bufferFrames_ * channels_);
            for (int k = 0; k < 2; ++k) {
                buffers_->model[k].resize(bufferFrames_ * channels_);
                buffers_->other[k].resize(bufferFrames_ * channels_);
                blocks_[k].model = buffers_->model[k].data();
                blocks_[k].other = buffers_->other[k].data();
                if (readStored_) {
                    buffers_->stored[k].resize(bufferFrames_ * bytesPerFrame());
                    blocks_[k].stored = buffers_->stored[k].data();
                }
            }
            for (int k = 0; k < 2; ++k) {
                buffers_->windows[k].resize(kReadWindowBytes);
                input_[k].io.window = buffers_->windows[k];
            }
            if (layout_) {
                bytes_.resize(bufferFrames_ * channels_ *
                              static_cast<std::size_t>(layout_->bytesPerSample));
            } else {
                integers_.resize(bufferFrames_ * channels_);
            }
        } catch (const std::bad_alloc&) {
            reporter_.report(kLineMakeMixedBlock, std::string(mix_text::kOutOfMemory));
            return false;
        }
        if (!layout_) {
            SF_INFO target{};
            target.samplerate = outRate_;
            target.channels = outChannels_;
            target.format = writerFormat_;
            writerIo_ = VirtualOutput{&output_, 0, {}};
            writer_.reset(
                Libs().sf_open_virtual(&kVirtualOutputIo, SFM_WRITE, &target, &writerIo_));
            if (!writer_) {
                reporter_.report(kLineOpenMerged, mix_text::CannotCreateSound(
                                                      mergedFile_, Libs().sf_strerror(nullptr)));
                return false;
            }
            if ((writerFormat_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
                // A plain WAV file while the sizes fit in 32 bits; RF64 past them.
                Libs().sf_command(writer_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
            } else if (outEncoding_ == SF_FORMAT_VORBIS) {
                double quality = kVorbisQuality;
                Libs().sf_command(writer_.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality,
                                  sizeof quality);
            }
        }
        return true;
    }

    // The other input, and the model where libsndfile writes, as streams in the output's rate
    // and channel count, from their start.
    bool makeStreams() {
        const int other = 1 - model_;
        try {
            stream_.emplace(input_[other], outChannels_, outRate_, otherLooped_, bufferFrames_,
                            buffers_->streams[0], true);
            if (!layout_) {
                modelStream_.emplace(input_[model_], outChannels_, outRate_, false, bufferFrames_,
                                     buffers_->streams[1]);
            }
        } catch (const std::bad_alloc&) {
            reporter_.report(kLineMakeSecondBlock, std::string(mix_text::kOutOfMemory));
            return false;
        }
        // The placed input, started past its beginning (again in each pass).
        if (placed_ >= 0 && convert_.start > 0) {
            ConvertedStream& placed = placed_ == other ? *stream_ : *modelStream_;
            if (!placed.startAt(convert_.start)) {
                reporter_.report(
                    readLine(placed_),
                    mix_text::CannotReadSound(source_[placed_]->path(),
                                              "it cannot be read from its frame " +
                                                  std::to_string(convert_.start) + " on"));
                return false;
            }
        }
        for (int k = 0; k < 2; ++k) {
            const ConvertedStream* stream = k == other     ? &*stream_
                                            : modelStream_ ? &*modelStream_
                                                           : nullptr;
            if (stream && !stream->problem().empty()) {
                reporter_.report(readLine(k),
                                 mix_text::CannotResample(source_[k]->path(), stream->problem()));
                return false;
            }
        }
        return true;
    }

    // The passes that measure before the mix is written (ConvertOptions::snr, loudness), each
    // followed by a return to the inputs' start; they find the gains mixData() writes at.
    bool levels() {
        if (convert_.snr) {
            snrSums_[0] = snrSums_[1] = 0;
            if (overlapEnd_ > overlapBegin_) {
                if (!runPass(Pass::kSnr) || !(held_ || rewind())) {
                    return false;
                }
            } else {
                ++passIndex_;
            }
            settleSnr();
        }
        if (convert_.loudness) {
            const LoudnessLibrary* library = LoadLoudnessLibrary();
            meter_ = library ? library->ebur128_init(static_cast<unsigned>(channels_),
                                                     static_cast<unsigned long>(outRate_),
                                                     LoudnessLibrary::kModeIntegrated)
                             : nullptr;
            if (!meter_) {
                loudnessMiss_ = LevelMiss::kUnmeasurable;
                ++passIndex_;
                return true;
            }
            struct Destroy {
                const LoudnessLibrary* library;
                LoudnessLibrary::State*& meter;
                ~Destroy() { library->ebur128_destroy(&meter); }
            } destroy{library, meter_};
            if (!runPass(Pass::kLoudness) || !(held_ || rewind())) {
                return false;
            }
            double loudness = 0;
            if (library->ebur128_loudness_global(meter_, &loudness) != LoudnessLibrary::kSuccess ||
                !std::isfinite(loudness)) {
                loudnessMiss_ = LevelMiss::kUnmeasurable;
                return true;
            }
            const double scale = std::pow(10.0, (*convert_.loudness - loudness) / 20.0);
            if (!std::isfinite(scale) || !(scale > 0)) {
                loudnessMiss_ = LevelMiss::kUnmeasurable;
                return true;
            }
            gain_[0] *= scale;
            gain_[1] *= scale;
            loudnessScale_ = scale;
        }
        return true;
    }

    // The placed input's gain from the mean squares the snr pass found (see ConvertOptions::snr).
    void settleSnr() {
        const int placed = convert_.placed == 0 ? 0 : 1;
        const int other = 1 - placed;
        const auto frames = static_cast<double>(overlapEnd_ - overlapBegin_);
        if (frames == 0) {
            snrMiss_ = LevelMiss::kNoOverlap;
            return;
        }
        auto silent = [](int k) {
            return k == 0 ? LevelMiss::kSilentFirst : LevelMiss::kSilentSecond;
        };
        const double heard = std::abs(gain_[other]) * std::sqrt(snrSums_[other] / frames);
        const double placedRms = std::sqrt(snrSums_[placed] / frames);
        if (!(heard > 0) || !std::isfinite(heard)) {
            snrMiss_ = silent(other);
            return;
        }
        const double gain = heard / placedRms * std::pow(10.0, -*convert_.snr / 20.0);
        if (!(placedRms > 0) || !std::isfinite(gain) || !(gain > 0)) {
            snrMiss_ = silent(placed);
            return;
        }
        gain_[placed] = gain;
        snrGain_ = gain;
    }

    // Back to the inputs' start after a measuring pass, for the next pass to read them as the
    // first did.
    bool rewind() {
        for (int k = 0; k < 2; ++k) {
            SoundInput& input = input_[k];
            input.io.error.clear();
            input.io.shrank = false;
            input.problem.clear();
            if (!input.seek(0)) {
                reporter_.report(readLine(k),
                                 mix_text::CannotReadSound(source_[k]->path(),
                                                           "it cannot be read again from its "
                                                           "start"));
                return false;
            }
        }
        modelNonFinite_ = 0;
        readStored_ = readStoredAtStart_;
        storedFrames_ = 0;
        placedAt_ = 0;
        place();
        return makeStreams();
    }

    // Bytes [from, to) of the model, as they are: its chunks ahead of and after the samples,
    // written after the bytes before them. A model that became shorter meanwhile is reported
    // (and ends the mix under keepOlderOnFailure), as the word mix reports it.
    bool copy(std::uint64_t from, std::uint64_t to) {
        return frame_.copyModel(from, to, bytes_, MixFrame::Placement::Appended) && frame_.goOn();
    }

    std::uint64_t dataEnd() const {
        return layout_->dataStart + static_cast<std::uint64_t>(input_[model_].info.frames) *
                                        channels_ *
                                        static_cast<std::uint64_t>(layout_->bytesPerSample);
    }

    static int readLine(int k) { return k == 0 ? kLineReadFirstBlock : kLineReadSecondBlock; }

    // What the reads of one block left behind: the state of both inputs and their resamplers
    // once it was read, reported by this thread when the block is mixed.
    struct ReadState {
        std::error_code error[2];
        bool shrank[2] = {false, false};
        std::string unreadable[2];  // samples that could not be read or decoded, and why
        std::string problem[2];     // the resampler's
    };

    // One block of both inputs in the output's rate and channel count.
    struct Block {
        double* model = nullptr;  // the model's samples
        double* other = nullptr;
        std::byte* stored = nullptr;  // the model's samples as stored
        bool decode = false;          // `model` is to be decoded from `stored` first
        std::size_t frames = 0;
        ReadState state;
    };

    // The passes over the inputs: those that measure them (ConvertOptions::snr, over the frames
    // up to the end of the overlap; loudness, of the mix) and the one that mixes and writes.
    enum class Pass { kSnr, kLoudness, kWrite };

    bool mixData() { return runPass(Pass::kWrite); }

    // Blocks are read on the workspace's reader thread, one ahead: block k + 1 is read while
    // this thread mixes and writes block k. Every question whether to stop, every report and
    // every progress value is still this thread's, in the order of the blocks. The progress of
    // the passes follows one another: each has an equal share of 0 to 100. Only the pass that
    // writes reports failed reads (a measuring pass meets them again there).
    bool runPass(Pass pass) {
        const int other = 1 - model_;
        // A held mix is read whole by its first pass (see ConvertPaths::holdShortMix).
        const std::uint64_t totalFrames = pass == Pass::kSnr && !held_ ? overlapEnd_ : outFrames_;
        passEnd_ = totalFrames;
        const double modelGain = gain_[model_];
        const double otherGain = gain_[other];
        // However the mix ends, the reader is done with the inputs and the blocks first.
        struct WaitForReader {
            HelperThread& reader;
            ~WaitForReader() { reader.wait(); }
        } waitForReader{buffers_->reader};
        nextBlock_ = 0;
        blocksRead_ = 0;
        std::uint64_t asked = 0;  // the frames of the blocks handed to the reader
        for (std::uint64_t done = 0, index = 0; done < totalFrames; ++index) {
            if (frame_.stopAsked()) {
                return false;
            }
            if (heldRead_) {
                asked = totalFrames;  // the one block, as the pass before read it
            } else if (asked == done) {
                readAhead(&asked);
            }
            buffers_->reader.wait();
            Block& block = blocks_[index % 2];
            if (asked < totalFrames) {
                readAhead(&asked);
            }
            heldRead_ = held_;
            if (pass == Pass::kWrite) {
                reportReads(block.state);
                if (!frame_.goOn()) {
                    return false;
                }
            }
            const std::size_t frames = block.frames;
            const std::size_t count = frames * channels_;
            if (block.decode) {
                DecodeSamples(EncodingOfSndfile(outEncoding_), block.stored, count, block.model);
                block.decode = !held_;  // a held block keeps its samples decoded
            }
            if (pass == Pass::kSnr) {
                measureSnr(block, done);
                done += frames;
                passProgress(done, totalFrames);
                continue;
            }
            // Mixed into a buffer of its own: the reader may still need this block's samples
            // (see keepAsTheyWere).
            double* mixed = buffers_->mixed.data();
            const double* otherSamples = block.other;
            double blockPeak = 0;
            if (stream_->deliveredChannels() == 1 && channels_ == 2) {
                blockPeak = MixSamples(
                    mixed, block.model, count, modelGain, otherGain,
                    [&](std::size_t i) { return otherSamples[i / 2]; }, 0.0);
            } else {
                blockPeak = MixSamples(
                    mixed, block.model, count, modelGain, otherGain,
                    [&](std::size_t i) { return otherSamples[i]; }, 0.0);
            }
            if (pass == Pass::kLoudness) {
                LoadLoudnessLibrary()->ebur128_add_frames_double(meter_, mixed, frames);
                done += frames;
                passProgress(done, totalFrames);
                continue;
            }
            peak_ = std::max(peak_, blockPeak);
            if (clamps() && blockPeak >= clipAbove_) {
                clipped_ += CountClipped(mixed, count, clipBelow_, clipAbove_);
            }
            if (!(layout_ ? writeLaidOut(mixed, count) : writeThroughLibsndfile(mixed, frames))) {
                return false;
            }
            done += frames;
            passProgress(done, totalFrames);
        }
        ++passIndex_;
        return true;
    }

    // The progress value after `done` of the `total` frames of the current pass.
    void passProgress(std::uint64_t done, std::uint64_t total) {
        if (events_.progress) {
            frame_.progress(static_cast<int>(
                (static_cast<std::uint64_t>(passIndex_) * 100 + done * 100 / total) /
                static_cast<std::uint64_t>(passCount_)));
        }
    }

    // Adds the block's samples of both inputs over the frames where both sound (ConvertOptions::
    // snr), as mean squares per frame: each input's samples of a frame summed and divided by its
    // channels. `first` is the block's first output frame.
    void measureSnr(const Block& block, std::uint64_t first) {
        const std::uint64_t from = std::max(overlapBegin_, first);
        const std::uint64_t to = std::min(overlapEnd_, first + block.frames);
        if (from >= to) {
            return;
        }
        for (int k = 0; k < 2; ++k) {
            const std::size_t channels =
                k == model_ ? channels_ : static_cast<std::size_t>(stream_->deliveredChannels());
            const double* samples =
                (k == model_ ? block.model : block.other) + (from - first) * channels;
            snrSums_[k] += SumOfSquares(samples, static_cast<std::size_t>(to - from) * channels) /
                           static_cast<double>(channels);
        }
    }

    // Hands the block after those asked for so far to the reader (or reads it here when no
    // thread can be made). The reader must be idle.
    void readAhead(std::uint64_t* asked) {
        Block& block = blocks_[nextBlock_];
        nextBlock_ = 1 - nextBlock_;
        block.frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(bufferFrames_, passEnd_ - *asked));
        *asked += block.frames;
        reading_ = &block;
        if (!convert_.paths.readerThread ||
            !buffers_->reader.start([this] { readBlock(*reading_); })) {
            readBlock(block);
        }
    }

    // Reads the next block.frames frames of both inputs into `block` (on the reader thread).
    void readBlock(Block& block) {
        const int other = 1 - model_;
        const std::size_t count = block.frames * channels_;
        for (SoundInput& input : input_) {
            input.io.error.clear();
            input.io.shrank = false;
            input.problem.clear();
        }
        block.decode = false;
        if (modelStream_) {
            produce(model_, *modelStream_, block.model, block.frames);
        } else if (readStored_ && readStoredSamples(block)) {
            block.decode = true;
        } else {
            std::size_t got = input_[model_].read(block.model, block.frames);
            if (MayReadNonFinite(input_[model_].info.format)) {
                modelNonFinite_ += SilenceNonFinite(block.model, got * channels_);
            }
            std::fill(block.model + got * channels_, block.model + count, 0.0);
        }
        produce(other, *stream_, block.other, block.frames);
        for (int k = 0; k < 2; ++k) {
            block.state.error[k] = input_[k].io.error;
            block.state.shrank[k] = input_[k].io.shrank;
            block.state.unreadable[k] = input_[k].problem;
        }
        block.state.problem[other] = stream_->problem();
        block.state.problem[model_] = modelStream_ ? modelStream_->problem() : std::string();
        keepAsTheyWere(block);
        ++blocksRead_;
    }

    // The next `frames` output frames of input k's stream; the placed input's where it lands:
    // silence ahead of it, its skipped start read and left out, its fades applied.
    void produce(int k, ConvertedStream& stream, double* out, std::size_t frames) {
        if (k != placed_) {
            stream.produce(out, frames);
            return;
        }
        const auto channels = static_cast<std::size_t>(stream.deliveredChannels());
        while (skip_ > 0 && stream.problem().empty()) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, frames));
            stream.produce(out, part);
            skip_ -= part;
        }
        const std::size_t silent =
            placedAt_ < lead_
                ? static_cast<std::size_t>(std::min<std::uint64_t>(frames, lead_ - placedAt_))
                : 0;
        std::fill(out, out + silent * channels, 0.0);
        if (silent < frames) {
            stream.produce(out + silent * channels, frames - silent);
        }
        // Only the frames of the block that lie in a fade are touched.
        const std::uint64_t begin = placedAt_ + silent;
        const std::uint64_t end = placedAt_ + frames;
        auto fade = [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t f = std::max(from, begin); f < std::min(to, end); ++f) {
                const double gain = fadeGain(f);
                double* frame = out + (f - placedAt_) * channels;
                for (std::size_t c = 0; c < channels; ++c) {
                    frame[c] *= gain;
                }
            }
        };
        const std::uint64_t fadeOutFrom = landedEnd_ - std::min(fadeOut_, landedEnd_ - lead_);
        if (fadeIn_ > 0) {
            // A fade-in that reaches into the fade-out is applied there with it, once.
            fade(lead_, std::min(lead_ + fadeIn_, fadeOut_ > 0 ? fadeOutFrom : landedEnd_));
        }
        if (fadeOut_ > 0) {
            fade(fadeOutFrom, landedEnd_);
        }
        placedAt_ += frames;
    }

    // The rule for a read that fails, the word mix's: the input's samples of a block whose read
    // failed stay as they were, those of the block before (silence in the first block). The
    // block before is the other one of the two; this thread wrote it, and the mixing thread only
    // reads it (it mixes into a buffer of its own and decodes stored samples into `model` only
    // where `decode` says, in which case the stored bytes are taken instead).
    void keepAsTheyWere(Block& block) {
        const Block& before = &block == &blocks_[0] ? blocks_[1] : blocks_[0];
        const bool first = blocksRead_ == 0;
        if (block.state.error[model_]) {
            block.decode = !first && before.decode;
            if (block.decode) {
                std::memcpy(block.stored, before.stored, block.frames * bytesPerFrame());
            } else if (first) {
                std::fill(block.model, block.model + block.frames * channels_, 0.0);
            } else {
                std::copy(before.model, before.model + block.frames * channels_, block.model);
            }
        }
        if (block.state.error[1 - model_]) {
            const std::size_t count =
                block.frames * static_cast<std::size_t>(stream_->deliveredChannels());
            if (first) {
                std::fill(block.other, block.other + count, 0.0);
            } else {
                std::copy(before.other, before.other + count, block.other);
            }
        }
    }

    std::size_t bytesPerFrame() const {
        return channels_ * static_cast<std::size_t>(layout_->bytesPerSample);
    }

    // Reads the model's samples of a block as they are stored, for the mixing thread to decode.
    // A read that fails or comes short (the file was cut meanwhile) is left to libsndfile, from
    // that block on: it reads, fails and is reported as it would have been all along.
    bool readStoredSamples(Block& block) {
        const std::size_t bytes = block.frames * bytesPerFrame();
        std::size_t filled = 0;
        if (!source_[model_]->readAt(layout_->dataStart + storedFrames_ * bytesPerFrame(),
                                     std::span(block.stored, bytes), &filled) &&
            filled == bytes) {
            storedFrames_ += block.frames;
            return true;
        }
        readStored_ = false;
        input_[model_].seek(storedFrames_);
        return false;
    }

    // The failed reads and resampling of a block, as they stood once it was read.
    void reportReads(const ReadState& state) {
        const int other = 1 - model_;
        for (int k = 0; k < 2; ++k) {
            if (state.error[k]) {
                reporter_.report(
                    readLine(k),
                    mix_text::Describe(state.error[k], mix_text::kCannotRead, source_[k]->path()));
            } else if (state.shrank[k]) {
                reporter_.report(readLine(k), mix_text::BecameShorter(source_[k]->path()));
            } else if (!state.unreadable[k].empty()) {
                reporter_.report(readLine(k), mix_text::CannotReadSound(source_[k]->path(),
                                                                        state.unreadable[k]));
            }
        }
        for (int k : {other, model_}) {
            if (!state.problem[k].empty()) {
                reporter_.report(readLine(k),
                                 mix_text::CannotResample(source_[k]->path(), state.problem[k]));
            }
        }
    }

    // The mixed samples, encoded as the model's, after the model's header bytes.
    bool writeLaidOut(const double* mixed, std::size_t count) {
        EncodeSamples(EncodingOfSndfile(outEncoding_), mixed, count, bytes_.data());
        if (auto error = output_.write(std::span(bytes_).first(
                count * static_cast<std::size_t>(layout_->bytesPerSample)))) {
            frame_.writeFailed(error);
            return false;
        }
        return true;
    }

    // The mixed samples handed to libsndfile: integers rounded and clamped here (its own
    // conversion from fractions scales by 0x7FFF), float as they are.
    bool writeThroughLibsndfile(double* mixed, std::size_t frames) {
        const std::size_t count = frames * channels_;
        sf_count_t written = 0;
        if (outEncoding_ == SF_FORMAT_FLOAT || outEncoding_ == SF_FORMAT_DOUBLE) {
            written =
                Libs().sf_writef_double(writer_.get(), mixed, static_cast<sf_count_t>(frames));
        } else if (outEncoding_ == SF_FORMAT_VORBIS) {
            // Clamped to full scale in place: the mixed block is not read again once written.
            for (std::size_t i = 0; i < count; ++i) {
                mixed[i] = std::clamp(mixed[i], -1.0, 1.0);
            }
            written =
                Libs().sf_writef_double(writer_.get(), mixed, static_cast<sf_count_t>(frames));
        } else {
            const int bits = IntegerBits(outEncoding_);
            const double scale = std::ldexp(1.0, bits - 1);
            const std::int64_t high = (std::int64_t{1} << (bits - 1)) - 1;
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t value = RoundClamped(mixed[i], scale, -high - 1, high);
                integers_[i] = static_cast<int>(static_cast<std::uint32_t>(value) << (32 - bits));
            }
            written = Libs().sf_writef_int(writer_.get(), integers_.data(),
                                           static_cast<sf_count_t>(frames));
        }
        if (written != static_cast<sf_count_t>(frames)) {
            frame_.writeFailed(writerIo_.error ? writerIo_.error
                                               : std::make_error_code(std::errc::io_error));
            return false;
        }
        return true;
    }

    // libsndfile fills in the header as it closes.
    bool closeWriter() {
        const int status = Libs().sf_close(writer_.release());
        if (writerIo_.error || status != 0) {
            frame_.writeFailed(writerIo_.error ? writerIo_.error
                                               : std::make_error_code(std::errc::io_error));
            return false;
        }
        return true;
    }

    // Ends without committing: the temporary file goes, an older output stays.
    MixResult end() {
        writer_.reset();
        return frame_.end();
    }

    const MixSource* source_[2];
    const std::string& mergedFile_;
    const MixEvents& events_;
    const MixOptions& mix_;
    const ConvertOptions& convert_;
    MixFrame frame_;
    StepReporter& reporter_;
    ReplacingOutput& output_;
    SoundInput input_[2];
    int model_ = 0;
    std::optional<SoundLayout> layout_;
    int outRate_ = 0;
    int outChannels_ = 0;
    int outEncoding_ = 0;
    int writerFormat_ = 0;
    std::uint64_t outFrames_ = 0;
    std::optional<ConvertedStream> stream_;       // the other input, in the output's format
    std::optional<ConvertedStream> modelStream_;  // the model, where libsndfile writes
    VirtualOutput writerIo_;
    SndfilePtr writer_;
    std::unique_ptr<ConvertBuffers> ownBuffers_;  // without a workspace: this mix's own
    ConvertBuffers* buffers_ = nullptr;
    std::vector<int>& integers_;
    std::size_t bufferFrames_ = 0;
    std::size_t channels_ = 0;
    Block blocks_[2];
    int nextBlock_ = 0;         // the block the reader fills next
    Block* reading_ = nullptr;  // the block the reader fills now
    std::uint64_t blocksRead_ = 0;
    // The model's samples are read as stored and decoded here, not by libsndfile (until a read
    // fails), and how many frames have been read so.
    bool readStored_ = false;
    std::uint64_t storedFrames_ = 0;
    std::vector<std::byte>& bytes_;
    double peak_ = 0;
    // Mixed samples at or past clipAbove_, or below clipBelow_, are clipped; how many were.
    double clipAbove_ = 1.0;
    double clipBelow_ = -1.0;
    std::uint64_t clipped_ = 0;
    // The placed input (-1: none), in the output's frames: the silent frames ahead of it, the
    // frames of it skipped, where it ends, its fades, and the frames of it produced so far.
    int placed_ = -1;
    std::uint64_t lead_ = 0;
    // The placed input's first frame in the output's (negative: that many of it skipped).
    std::int64_t offset_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t landedEnd_ = 0;
    std::uint64_t fadeIn_ = 0;
    std::uint64_t fadeOut_ = 0;
    std::uint64_t placedAt_ = 0;
    // The model's samples read through libsndfile that were no numbers (on the reader thread;
    // read once the reader is done).
    std::uint64_t modelNonFinite_ = 0;
    // The input the output is not modelled on is looped.
    bool otherLooped_ = false;
    bool readStoredAtStart_ = false;
    // The mix is held whole in one block between its passes (ConvertPaths::holdShortMix), and
    // that block has been read.
    bool held_ = false;
    bool heldRead_ = false;
    // The gains of the inputs (first, second) the mix is written at: ConvertOptions::gain, or
    // as snr and loudness found them.
    double gain_[2];
    // The passes over the inputs (Pass), the one under way, and where it ends.
    int passCount_ = 1;
    int passIndex_ = 0;
    std::uint64_t passEnd_ = 0;
    // ConvertOptions::snr: the output frames where both inputs sound, each input's mean square
    // per frame summed over them, and what was found.
    std::uint64_t overlapBegin_ = 0;
    std::uint64_t overlapEnd_ = 0;
    double snrSums_[2] = {0, 0};
    std::optional<double> snrGain_;
    LevelMiss snrMiss_ = LevelMiss::kNone;
    // ConvertOptions::loudness: libebur128's meter while the mix is measured, and what was found.
    LoudnessLibrary::State* meter_ = nullptr;
    std::optional<double> loudnessScale_;
    LevelMiss loudnessMiss_ = LevelMiss::kNone;
};

// Why the pair cannot be converted at all: libsndfile or libsoxr cannot be loaded, or libebur128
// where the mix is to be measured for loudness.
std::optional<std::string> MissingLibraries(const MixSource& first, const MixSource& second,
                                            const ConvertOptions& convert) {
    std::string problem;
    if (!LoadSoundLibraries(&problem)) {
        return mix_text::CannotConvert(first.path(), second.path(), problem);
    }
    if (convert.loudness && !LoadLoudnessLibrary(&problem)) {
        return mix_text::CannotMeasureLoudness(problem);
    }
    return std::nullopt;
}

MixResult Finish(ConvertRun& run, ConvertReport* report) {
    MixResult result = run.run();
    if (report) {
        report->peak = run.peak();
        report->clamps = run.clamps();
    }
    return result;
}

}  // namespace

std::optional<MixResult> MergeConvertedSources(const MixSource& first, const MixSource& second,
                                               const std::string& MergedFile,
                                               const MixEvents& events, const MixOptions& options,
                                               const ConvertOptions& convert, ConvertReport* report,
                                               MixWorkspace* workspace, StepFailure* notConverted) {
    ConvertOptions named = convert;
    if (options.containerByName) {
        named.container = ContainerOfName(MergedFile);
    }
    ConvertRun run(first, second, MergedFile, events, options, named, workspace);
    if (auto missing = MissingLibraries(first, second, convert)) {
        return run.refuse(kLineReadFirstHeader, std::move(*missing));
    }
    StepFailure why;
    if (!run.prepare(&why.description, &why.line)) {
        if (notConverted) {
            *notConverted = std::move(why);
        }
        return std::nullopt;
    }
    if (auto nothing = run.placedNothing()) {
        return run.refuse(nothing->line, std::move(nothing->description));
    }
    return Finish(run, report);
}

MixResult MergeConverted(const std::string& FirstFile, const std::string& SecondFile,
                         const std::string& MergedFile, const MixEvents& events,
                         const ConvertOptions& convert, const MixOptions& options,
                         ConvertReport* report) {
    const MixSourcePtr first = MixSource::Open(FirstFile, events.message);
    const MixSourcePtr second = MixSource::Open(SecondFile, events.message);
    ConvertOptions named = convert;
    if (options.containerByName) {
        named.container = ContainerOfName(MergedFile);
    }
    ConvertRun run(*first, *second, MergedFile, events, options, named, nullptr);
    if (auto missing = MissingLibraries(*first, *second, convert)) {
        return run.refuse(kLineReadFirstHeader, std::move(*missing));
    }
    std::string problem;
    int line = 0;
    if (!run.prepare(&problem, &line)) {
        return run.refuse(line, std::move(problem));
    }
    if (auto nothing = run.placedNothing()) {
        return run.refuse(nothing->line, std::move(nothing->description));
    }
    return Finish(run, report);
}

}  // namespace tessaloom
