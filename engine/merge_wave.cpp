#include "engine/merge_wave.h"

#include "engine/word_mix.h"
#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif

namespace tessaloom {

MixResult MergeWaveSources(const MixSource& first, const MixSource& second,
                           const std::string& MergedFile, const MixEvents& events,
                           const MixOptions& options, MixWorkspace* workspace) {
    // The one place where the mix is chosen: a pair that is not two matching 16-bit PCM files
    // is converted when libsndfile reads both; anything else is mixed word by word.
#ifdef TESSALOOM_CONVERT
    if (!IsExactPair(first.info(), second.info())) {
        if (auto converted = MergeConvertedSources(first, second, MergedFile, events, options, {},
                                                   nullptr, workspace)) {
            return *converted;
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
    return MergeWaveSources(*first, *second, MergedFile, events, MixOptions{});
}

}  // namespace tessaloom
