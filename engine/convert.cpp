#include "engine/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/channel_rate.h"
#include "engine/converted_reader.h"
#include "engine/converted_writers.h"
#include "engine/level_rules.h"
#include "engine/mix_frame.h"
#include "engine/mix_text.h"
#include "engine/model_layout.h"
#include "engine/placement.h"
#include "engine/sample_codec.h"
#include "engine/sample_mixing.h"
#include "engine/sound_file.h"
#include "engine/sound_libraries.h"
#include "engine/step_reporter.h"
#include "engine/wave_format.h"

namespace tessaloom {
namespace {

// Samples (frames × channels) read, mixed and written at a time by default, whatever the
// channel count: files may declare up to 1024 channels.
constexpr std::size_t kDefaultBufferSamples = 32768;
// The most samples (of the output's channels, or of the widest input) of a mix held whole in
// one block between the passes of its level rules (ConvertPaths::holdShortMix): 2 MiB a buffer,
// six seconds of 44.1 kHz stereo.
constexpr std::size_t kHeldSamples = 262144;

// One converted mix, as stages: prepare (nothing reported or written), refuse, open the
// output, copy the head, mix, copy the tail, commit. The reading of the inputs
// (ConvertedReader), where the placed input lands (Placement), the level rules (LevelRules) and
// the writers (LaidOutWriter, SndfileWriter) are parts of it.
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
          bytes_(buffers_->bytes),
          reader_(source_, input_, *buffers_, reporter_, placement_, convert),
          levels_(convert),
          laidOut_(frame_, output_, buffers_->bytes),
          sndfile_(frame_, output_, buffers_->integers),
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
        placement_.placed = Places(convert_) ? (convert_.placed == 0 ? 0 : 1) : -1;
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
            outEncoding_ == (model.format & SF_FORMAT_SUBMASK) && placement_.placed != model_) {
            layout_ = LocateSamples(input_[model_]);
        }
        if (layout_) {
            outFrames_ = static_cast<std::uint64_t>(model.frames);
            decideWordRule();
            place();
            findOverlap();
            return true;
        }
        // libsndfile writes the output: a WAV file (RF64 once past 4 GiB) of the model's
        // encoding, or of float samples where a WAV file cannot hold that encoding; in another
        // container the samples it holds (WriterFormat).
        const std::optional<int> format =
            WriterFormat(container, outEncoding_, convert_.outputSamples, outChannels_, outRate_);
        if (!format) {
            if (problem) {
                *problem =
                    container == OutputContainer::Wav
                        ? mix_text::NoWavFileOf(outChannels_, outRate_)
                        : mix_text::NoFileOf(ContainerName(container), outChannels_, outRate_);
                *problemLine = kLineOpenMerged;
            }
            return false;
        }
        outEncoding_ = *format & SF_FORMAT_SUBMASK;
        writerFormat_ = *format;
        outFrames_ = static_cast<std::uint64_t>(
            (static_cast<__int128>(model.frames) * outRate_ + model.samplerate / 2) /
            model.samplerate);
        decideWordRule();
        place();
        findOverlap();
        return true;
    }

    // Two matching 16-bit PCM WAV files, neither placed, faded nor looped, written as 16-bit
    // samples of their own rate and channels (in a container other than WAV, or asked for as 16
    // bits), are mixed by the word mix's rule where both gains are half (as given, or as a level
    // rule that could not be met left them): every lossless container then holds the samples
    // of the word mix's WAV result.
    void decideWordRule() {
        const SF_INFO& model = input_[model_].info;
        wordRule_ = IsExactPair(source_[0]->info(), source_[1]->info()) && !Places(convert_) &&
                    !convert_.loop && outRate_ == model.samplerate &&
                    outChannels_ == model.channels && outEncoding_ == SF_FORMAT_PCM_16;
    }

    // The mix, with the samples of each input that were no numbers.
    MixResult run() {
        MixResult result = runFrame();
        const int other = 1 - model_;
        const ConvertedStream* stream = reader_.stream();
        const ConvertedStream* modelStream = reader_.modelStream();
        result.nonFinite[other] = stream ? stream->nonFinite() : 0;
        result.nonFinite[model_] =
            reader_.modelNonFinite() + (modelStream ? modelStream->nonFinite() : 0);
        result.plainChannelRule[other] = stream && stream->plainChannelRule();
        result.plainChannelRule[model_] = modelStream && modelStream->plainChannelRule();
        result.clipped = clipped_;
        result.snrGain = levels_.snrGain();
        result.snrMiss = levels_.snrMiss();
        result.loudnessScale = levels_.loudnessScale();
        result.loudnessMiss = levels_.loudnessMiss();
        result.frames = outFrames_;
        result.sampleRate = outRate_;
        result.gain[0] = gain_[0];
        result.gain[1] = gain_[1];
        if (const int placed = placement_.placed; placed >= 0) {
            result.placed = placed;
            result.placedAt = placement_.offset;
            const std::int64_t frames = input_[placed].info.frames;
            result.placedStart =
                frames > 0 ? convert_.start % static_cast<std::uint64_t>(frames) : 0;
        }
        return result;
    }

    // Why nothing of the placed input lands in the output, once prepared: its frame at the
    // output's rate rounded onto or past the output's end, or a skip of all of it. Nothing when
    // some of it sounds, or when it holds no frame at all (an empty input is no placement), or
    // when the output it would land in is empty.
    std::optional<StepFailure> placedNothing() const {
        const int placed = placement_.placed;
        if (placed < 0 || placement_.landedEnd > placement_.lead ||
            (outFrames_ == 0 && placed != model_)) {
            return std::nullopt;
        }
        const std::int64_t frames = framesInOutput(placed);
        if (frames <= 0) {
            return std::nullopt;
        }
        const double rate = outRate_;
        return StepFailure{
            mix_text::PlacedNothing(source_[placed]->path(),
                                    static_cast<double>(placement_.offset) / rate,
                                    static_cast<double>(frames) / rate, source_[1 - placed]->path(),
                                    static_cast<double>(outFrames_) / rate),
            placed == 0 ? kLineReadFirstHeader : kLineReadSecondHeader};
    }

    // The largest magnitude of the mixed samples before they were rounded and clamped.
    double peak() const { return peak_; }
    bool clamps() const {
        return outEncoding_ != SF_FORMAT_FLOAT && outEncoding_ != SF_FORMAT_DOUBLE;
    }

    // Reports why the pair could not be prepared.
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

    // Where the placed input lands in the output's frames, and the output's length where the
    // model is the placed input.
    void place() {
        if (placement_.placed < 0) {
            return;
        }
        placement_.place(convert_, outRate_, framesInOutput(placement_.placed),
                         placement_.placed == model_, outFrames_);
    }

    void findOverlap() {
        if (!convert_.snr) {
            return;
        }
        const std::int64_t frames[2] = {framesInOutput(0), framesInOutput(1)};
        levels_.findOverlap(model_, otherLooped_, outFrames_, placement_, frames);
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
        } else if (!mixData() || !sndfile_.close()) {
            return end();
        }
        return frame_.commit();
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
        const ClipLimits clip = ClipLimitsOf(outEncoding_);
        clipAbove_ = clip.above;
        clipBelow_ = clip.below;
        reader_.setFormat(model_, layout_ ? &*layout_ : nullptr, outChannels_, outRate_,
                          otherLooped_, bufferFrames_,
                          layout_ && convert_.paths.directDecoding &&
                              DecodesExactly(EncodingOfSndfile(outEncoding_)));
        if (!reader_.makeStreams()) {
            return false;
        }
        try {
            buffers_->mixed.resize(bufferFrames_ * channels_);
            reader_.makeBlocks();
            if (layout_) {
                bytes_.resize(bufferFrames_ * channels_ *
                              static_cast<std::size_t>(layout_->bytesPerSample));
            } else {
                buffers_->integers.resize(bufferFrames_ * channels_);
            }
        } catch (const std::bad_alloc&) {
            reporter_.report(kLineMakeMixedBlock, std::string(mix_text::kOutOfMemory));
            return false;
        }
        if (layout_) {
            laidOut_.setFormat(outEncoding_, layout_->bytesPerSample);
        } else if (!sndfile_.open(mergedFile_, reporter_, outRate_, outChannels_, writerFormat_)) {
            return false;
        }
        return true;
    }

    // The passes that measure before the mix is written (ConvertOptions::snr, loudness), each
    // followed by a return to the inputs' start; they find the gains mixData() writes at.
    bool levels() {
        return levels_.measure(
            gain_, channels_, outRate_,
            [this](Pass pass) { return runPass(pass) && (held_ || rewind()); }, passIndex_);
    }

    // Back to the inputs' start after a measuring pass, for the next pass to read them as the
    // first did.
    bool rewind() {
        if (!reader_.rewind()) {
            return false;
        }
        placement_.placedAt = 0;
        place();
        return reader_.makeStreams();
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

    bool mixData() { return runPass(Pass::kWrite); }

    // Blocks are read on the workspace's reader thread, one ahead: block k + 1 is read while
    // this thread mixes and writes block k. Every question whether to stop, every report and
    // every progress value is still this thread's, in the order of the blocks. The progress of
    // the passes follows one another: each has an equal share of 0 to 100. Only the pass that
    // writes reports failed reads (a measuring pass meets them again there).
    bool runPass(Pass pass) {
        const int other = 1 - model_;
        // A held mix is read whole by its first pass (see ConvertPaths::holdShortMix).
        const std::uint64_t totalFrames =
            pass == Pass::kSnr && !held_ ? levels_.overlapEnd() : outFrames_;
        const double modelGain = gain_[model_];
        const double otherGain = gain_[other];
        // However the mix ends, the reader is done with the inputs and the blocks first.
        struct WaitForReader {
            ConvertedReader& reader;
            ~WaitForReader() { reader.wait(); }
        } waitForReader{reader_};
        reader_.beginPass(totalFrames);
        const std::size_t otherChannels =
            static_cast<std::size_t>(reader_.stream()->deliveredChannels());
        std::uint64_t asked = 0;  // the frames of the blocks handed to the reader
        for (std::uint64_t done = 0, index = 0; done < totalFrames; ++index) {
            if (frame_.stopAsked()) {
                return false;
            }
            if (heldRead_) {
                asked = totalFrames;  // the one block, as the pass before read it
            } else if (asked == done) {
                reader_.readAhead(&asked);
            }
            reader_.wait();
            Block& block = reader_.block(index);
            if (asked < totalFrames) {
                reader_.readAhead(&asked);
            }
            heldRead_ = held_;
            if (pass == Pass::kWrite) {
                reader_.reportReads(block.state);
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
                levels_.measureSnr(model_, block.model, channels_, block.other, otherChannels, done,
                                   frames);
                done += frames;
                passProgress(done, totalFrames);
                continue;
            }
            // Mixed into a buffer of its own: the reader may still need this block's samples
            // (see ConvertedReader::keepAsTheyWere).
            double* mixed = buffers_->mixed.data();
            const double* otherSamples = block.other;
            double blockPeak = 0;
            if (pass == Pass::kWrite && wordRule_ && modelGain == 0.5 && otherGain == 0.5) {
                blockPeak = WordRuleSamples(mixed, block.model, otherSamples, count);
            } else if (otherChannels == 1 && channels_ == 2) {
                blockPeak = MixSamples(
                    mixed, block.model, count, modelGain, otherGain,
                    [&](std::size_t i) { return otherSamples[i / 2]; }, 0.0);
            } else {
                blockPeak = MixSamples(
                    mixed, block.model, count, modelGain, otherGain,
                    [&](std::size_t i) { return otherSamples[i]; }, 0.0);
            }
            if (pass == Pass::kLoudness) {
                levels_.measureLoudness(mixed, frames);
                done += frames;
                passProgress(done, totalFrames);
                continue;
            }
            peak_ = std::max(peak_, blockPeak);
            if (clamps() && blockPeak >= clipAbove_) {
                clipped_ += CountClipped(mixed, count, clipBelow_, clipAbove_);
            }
            if (!(layout_ ? laidOut_.write(mixed, count)
                          : sndfile_.write(mixed, frames, channels_))) {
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

    // Ends without committing: the temporary file goes, an older output stays.
    MixResult end() {
        sndfile_.drop();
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
    std::unique_ptr<ConvertBuffers> ownBuffers_;  // without a workspace: this mix's own
    ConvertBuffers* buffers_ = nullptr;
    std::vector<std::byte>& bytes_;
    Placement placement_;
    ConvertedReader reader_;
    LevelRules levels_;
    LaidOutWriter laidOut_;
    SndfileWriter sndfile_;
    std::size_t bufferFrames_ = 0;
    std::size_t channels_ = 0;
    double peak_ = 0;
    // Mixed samples at or past clipAbove_, or below clipBelow_, are clipped; how many were.
    double clipAbove_ = 1.0;
    double clipBelow_ = -1.0;
    std::uint64_t clipped_ = 0;
    // The input the output is not modelled on is looped.
    bool otherLooped_ = false;
    // The mix is held whole in one block between its passes (ConvertPaths::holdShortMix), and
    // that block has been read.
    bool held_ = false;
    bool heldRead_ = false;
    // The gains of the inputs (first, second) the mix is written at: ConvertOptions::gain, or
    // as snr and loudness found them.
    double gain_[2];
    bool wordRule_ = false;  // at half gains (see decideWordRule)
    // The passes over the inputs (Pass), the one under way.
    int passCount_ = 1;
    int passIndex_ = 0;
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

OutputContainer OutputContainerFor(const MixOptions& options, const std::string& MergedFile,
                                   const ConvertOptions& convert) {
    return options.containerByName ? ContainerOfName(MergedFile) : convert.container;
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

std::optional<MixResult> MergeConvertedSources(const MixSource& first, const MixSource& second,
                                               const std::string& MergedFile,
                                               const MixEvents& events, const MixOptions& options,
                                               const ConvertOptions& convert, ConvertReport* report,
                                               MixWorkspace* workspace, StepFailure* notConverted) {
    ConvertOptions named = convert;
    named.container = OutputContainerFor(options, MergedFile, convert);
    ConvertRun run(first, second, MergedFile, events, options, named, workspace);
    if (auto problem = RecipeProblem(convert)) {
        return run.refuse(kLineReadFirstHeader, mix_text::CannotMixAsAsked(*problem));
    }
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
    named.container = OutputContainerFor(options, MergedFile, convert);
    ConvertRun run(*first, *second, MergedFile, events, options, named, nullptr);
    if (auto problem = RecipeProblem(convert)) {
        return run.refuse(kLineReadFirstHeader, mix_text::CannotMixAsAsked(*problem));
    }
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
