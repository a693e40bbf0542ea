// The two-file mix: every sample word of the output is the sum of both inputs' words, each
// halved first (truncating toward zero), so the sum never clips.
//
// The output is the input with more sample data (the first one when both hold the same amount),
// byte for byte, except for its sample bytes, which are replaced by the mix. The shorter input
// runs out first; from the first word at or past the end of its data on, it is silent (0), also
// inside the block where its data end (rather than holding the block's first word, which gave a
// constant offset of up to half scale: a click at the end of every shorter recording). Inputs
// are read as signed 16-bit little-endian words whatever they declare.
//
// This is the dispatcher: it chooses the kernel for a pair (engine/word_mix.h for two matching
// 16-bit PCM files and for a pair that libsndfile cannot read where WordMixTakes it,
// engine/convert.h for the rest, and for an output in another container than WAV; one input
// that cannot be opened beside a file of another format converts that file at half level, the
// missing one silent, with the word mix's reports for the missing one). The types
// every mix shares are in engine/mix_types.h, the inputs in engine/mix_source.h.
//
// Two ways in:
//   MergeWave(FirstFile, SecondFile, MergedFile, events)   what the windows call: opens both
//       inputs, reads their headers and mixes, reporting every failing step and going on.
//   MixSource::Open(...) once per input, then MergeWaveSources(first, second, MergedFile,
//       events, options, workspace)   what a batch calls: an input opened and inspected once is
//       mixed exactly as inspected, as often as wanted and from several threads at once; a
//       workspace per thread holds the buffers, made once.
#pragma once

#include <string>
#include <vector>

#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "fs/file_id.h"  // SameFile, which the callers of the mix use with it

namespace tessaloom {

// Mixes FirstFile and SecondFile into MergedFile, reading each input's header first. The output
// is written to a temporary file beside MergedFile and renamed over it only when complete, so a
// failed mix leaves an older file at MergedFile untouched; where the folder takes no new file,
// an existing writable MergedFile is written in place. MergedFile naming either input, an
// existing MergedFile that may not be written, and one that is not a regular file (a FIFO, a
// device) are refused before anything is written. Every result is synced to the disk before it
// takes MergedFile's place (OutputSync::kEvery): a window writes one file per click. The
// result's container follows MergedFile's name (MixOptions::containerByName). Never throws.
MixResult MergeWave(const std::string& FirstFile, const std::string& SecondFile,
                    const std::string& MergedFile, const MixEvents& events = {});

// Whether a pair that the conversion cannot take (libsndfile cannot read an input as sound, or
// no WAV file holds the output's format) is mixed word by word: where the mix's own reading of
// both headers makes it a mix of 16-bit words (each declares 16 bits per sample, or no sample
// data at all, as an empty file), and where an input is missing or its header could not be read
// (the word mix reports that and mixes the input as silence). Any other such pair would mix as
// noise: MergeWaveSources reports it at the step that found why (106/108 the input that cannot
// be read as sound) and writes nothing.
bool WordMixTakes(const MixSource& first, const MixSource& second);

// The same mix of two sources opened beforehand, with options. (A name of its own, so that
// MergeWave stays one function that the windows can hold as a MergeFunction.) `workspace` may be
// null (buffers are then made for this call). A source that is not open is mixed as a missing
// input (its opening and its reads reported, its words silence) unless
// options.keepOlderOnFailure ends the mix there.
MixResult MergeWaveSources(const MixSource& first, const MixSource& second,
                           const std::string& MergedFile, const MixEvents& events,
                           const MixOptions& options, MixWorkspace* workspace = nullptr);

// A mix run with OutputSync::kGrouped or kReplacedGrouped whose result waits in
// MixResult::finished, with its MergedFile and the events it reports through.
struct FinishedMix {
    MixResult* result;
    const std::string* mergedFile;
    const MixEvents* events;
};

// Puts the finished results of `mixes` in their MergedFiles' places as one group
// (CommitFinished: one sync for the group, then the renames). A result that cannot be saved is
// reported through its events at step 150, as a mix reports a failed rename, and no longer
// counts as written; every result leaves MixResult::finished empty. Never throws.
void CommitFinishedMixes(const std::vector<FinishedMix>& mixes);

}  // namespace tessaloom
