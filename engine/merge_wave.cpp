#include "engine/merge_wave.h"

#include "engine/mix_text.h"
#include "engine/step_reporter.h"
#include "engine/word_mix.h"
#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif

namespace tessaloom {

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
