#include "engine/merge_wave.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/mix_text.h"
#include "engine/step_reporter.h"
#include "engine/word_mix.h"
#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#include "engine/sound_info.h"
#endif

namespace tessaloom {
namespace {

#ifdef TESSALOOM_CONVERT
// A WAV file of no frames at `rate` with `channels`: a missing input's silent stand-in.
std::vector<std::byte> EmptyWave(int rate, int channels) {
    std::vector<std::byte> bytes;
    auto text = [&bytes](const char* id) {
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(static_cast<std::byte>(id[k]));
        }
    };
    auto number = [&bytes](std::uint32_t value, int size) {
        for (int k = 0; k < size; ++k) {
            bytes.push_back(static_cast<std::byte>(value >> (8 * k)));
        }
    };
    const auto frameBytes = static_cast<std::uint32_t>(channels) * 2;
    text("RIFF");
    number(36, 4);
    text("WAVE");
    text("fmt ");
    number(16, 4);
    number(1, 2);  // PCM
    number(static_cast<std::uint32_t>(channels), 2);
    number(static_cast<std::uint32_t>(rate), 4);
    number(static_cast<std::uint32_t>(rate) * frameBytes, 4);
    number(frameBytes, 2);
    number(16, 2);
    text("data");
    number(0, 4);
    return bytes;
}

// One input that cannot be opened beside a file that is no 16-bit PCM WAV file but that
// libsndfile reads: the present file is converted at half level with the missing one silent,
// in the present file's format, rather than its bytes mixed as 16-bit words (noise). The missing
// input's open and its reads are reported at their steps, as the word mix reports them. Nothing
// when the pair is not such a pair, or when any failure must keep the older output.
std::optional<MixResult> MixBesideMissing(const MixSource& first, const MixSource& second,
                                          const std::string& MergedFile, const MixEvents& events,
                                          const MixOptions& options, MixWorkspace* workspace) {
    const int missing = !first.isOpen() ? 0 : !second.isOpen() ? 1 : -1;
    if (missing < 0 || options.keepOlderOnFailure) {
        return std::nullopt;
    }
    const MixSource& absent = missing == 0 ? first : second;
    const MixSource& present = missing == 0 ? second : first;
    const WaveInfo& info = present.info();
    const bool words = info.riffWave && info.hasData && info.header.BitsPerSample == 16 &&
                       (info.formatCode == 1 || info.formatCode == 0xFFFE);
    if (!present.isOpen() || words) {
        return std::nullopt;
    }
    const SoundInfo sound = InspectSound(present);
    if (!sound.readable || sound.channels < 1 || sound.channels > 0xFFFF) {
        return std::nullopt;
    }
    const MixSourcePtr silent =
        MixSource::FromBytes(absent.path(), EmptyWave(sound.sampleRate, sound.channels));
    StepReporter reporter(events);
    reporter.report(missing == 0 ? kLineOpenFirst : kLineOpenSecond, absent.openProblem());
    reporter.report(missing == 0 ? kLineReadFirstBlock : kLineReadSecondBlock,
                    mix_text::NotOpen(absent.path()));
    std::optional<MixResult> result =
        MergeConvertedSources(missing == 0 ? *silent : first, missing == 0 ? second : *silent,
                              MergedFile, events, options, {}, nullptr, workspace);
    if (!result) {
        return MixResult{false, reporter.count(), false};
    }
    result->failures += reporter.count();
    return result;
}
#endif

}  // namespace

bool WordMixTakes(const MixSource& first, const MixSource& second) {
    for (const MixSource* source : {&first, &second}) {
        if (!source->isOpen() || source->headerFailed()) {
            return true;
        }
    }
    // As the two-file mix reads a header: 16-bit words, or no sample data at all (an empty
    // file), which gives no words of its own.
    auto readsAsWords = [](const MixSource& source) {
        return source.header().BitsPerSample == 16 || source.header().DataSize == 0;
    };
    return readsAsWords(first) && readsAsWords(second);
}

MixResult MergeWaveSources(const MixSource& first, const MixSource& second,
                           const std::string& MergedFile, const MixEvents& events,
                           const MixOptions& options, MixWorkspace* workspace) {
    // The one place where the mix is chosen: a pair that is not two matching 16-bit PCM files
    // is converted when libsndfile reads both; a pair it cannot convert is mixed word by word
    // where WordMixTakes it, and refused at the step that found why otherwise. An output whose
    // name asks for another container than WAV (MixOptions::containerByName) is always
    // converted, never mixed word by word.
#ifdef TESSALOOM_CONVERT
    const bool otherContainer =
        OutputContainerFor(options, MergedFile, ConvertOptions{}) != OutputContainer::Wav;
    if (auto besideMissing =
            MixBesideMissing(first, second, MergedFile, events, options, workspace)) {
        return std::move(*besideMissing);
    }
    if (otherContainer || !IsExactPair(first.info(), second.info())) {
        StepFailure notConverted;
        if (auto converted = MergeConvertedSources(first, second, MergedFile, events, options, {},
                                                   nullptr, workspace, &notConverted)) {
            return *converted;
        }
        if (otherContainer || !WordMixTakes(first, second)) {
            StepReporter reporter(events);
            reporter.report(notConverted.line, std::move(notConverted.description));
            return {false, reporter.count(), false};
        }
    }
#endif
    return MixWordByWord(first, second, MergedFile, events, options, workspace);
}

MixResult MergeWave(const std::string& FirstFile, const std::string& SecondFile,
                    const std::string& MergedFile, const MixEvents& events) {
    // Lines 106 and 108: each input's header, read as it is opened.
    const MixSourcePtr first = MixSource::Open(FirstFile, events.message);
    const MixSourcePtr second = MixSource::Open(SecondFile, events.message);
    MixOptions options;
    options.sync = OutputSync::kEvery;
    // The result's container follows its name, as on the command line: a file named .flac
    // never holds WAV bytes.
    options.containerByName = true;
    return MergeWaveSources(*first, *second, MergedFile, events, options);
}

void CommitFinishedMixes(const std::vector<FinishedMix>& mixes) {
    std::vector<FinishedOutput> outputs;
    std::vector<const FinishedMix*> waiting;
    for (const FinishedMix& mix : mixes) {
        if (mix.result->finished) {
            outputs.push_back(std::move(*mix.result->finished));
            mix.result->finished.reset();
            waiting.push_back(&mix);
        }
    }
    const std::vector<std::error_code> errors = CommitFinished(outputs);
    for (std::size_t k = 0; k < waiting.size(); ++k) {
        if (!errors[k]) {
            continue;
        }
        const FinishedMix& mix = *waiting[k];
        mix.result->written = false;
        mix.result->bytes = 0;
        ++mix.result->failures;
        if (mix.events->failure) {
            mix.events->failure(
                {mix_text::Describe(errors[k], mix_text::kCannotSave, *mix.mergedFile),
                 kLineCloseMerged});
        }
    }
}

}  // namespace tessaloom
