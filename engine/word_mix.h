// The word mix: every 16-bit word of the output's samples is the sum of both inputs' words,
// each halved first (truncating toward zero). The kernel for two matching 16-bit PCM files and
// for anything the converted mix cannot read (engine/merge_wave.h chooses); the rule in full is
// in engine/merge_wave.h.
#pragma once

#include <string>

#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "engine/word_kernel.h"

namespace tessaloom {

// Mixes two sources word by word, in the run frame (engine/mix_frame.h). What MergeWaveSources
// does for a pair it does not convert.
MixResult MixWordByWord(const MixSource& first, const MixSource& second,
                        const std::string& MergedFile, const MixEvents& events,
                        const MixOptions& options, MixWorkspace* workspace);

}  // namespace tessaloom
