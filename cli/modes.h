// The two ways tessaloom-mix works: one pair of files, or one file into many.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/records.h"

namespace tessaloom::cli {

// How a pair of files is mixed.
struct TwoFileOptions {
    bool quiet = false;    // no progress bar
    bool verbose = false;  // the engine's step locations
    bool sync = false;     // the result synced to the disk even when it is a new file
    // The mix of the pair, when not the engine's own choice (MergeWaveSources): the converted
    // mix at the levels and format the flags ask for. Nothing when it cannot mix the pair at
    // all (nothing was written).
    std::function<std::optional<MixResult>(const MixSource& first, const MixSource& second,
                                           const std::string& output, const MixEvents& events,
                                           const MixOptions& options)>
        mix;
    // Told once the inputs and the output passed their checks, before the mix.
    std::function<void()> checked;
    // Told once the mix has ended (not stopped), before the outcome: what else it found.
    std::function<void(const MixResult& result)> ended;
};

// Mixes FIRST and SECOND into OUTPUT: both inputs opened and checked once, an output that is an
// input or cannot be a file refused, the mix, its outcome told. Returns the exit status.
int MixTwoFiles(const std::string& first, const std::string& second, const std::string& output,
                const TwoFileOptions& options);

// The most files mixed at once that --jobs accepts.
inline constexpr unsigned kMostJobs = 1024;

struct BatchOptions {
    std::string withFile;                // mixed into every input (the first file of each mix)
    std::vector<std::string> withNames;  // every --with: files and folders of files (a bank)
    std::string pick;                    // "random" or "cycle": one of the bank for each input
    std::optional<std::uint64_t> seed;   // the draws' seed; none: a random one, told
    std::string manifest;                // one record per input; ".csv": CSV, else JSON Lines
    std::vector<RangedValue> ranges;     // the values given or drawn for each input
    bool withStartRandom = false;        // the file mixed in starts at a frame drawn per input
    // What each listing mixed was given, filled before the mixes: BatchEntry::settings indexes
    // it (for pairMix).
    std::shared_ptr<std::vector<ListingDraw>> draws = std::make_shared<std::vector<ListingDraw>>();
    std::string outDir;               // where the results go
    std::vector<std::string> inputs;  // files and folders
    std::string filesFrom;            // a list of paths, one a line; "-" for standard input
    bool nullSeparated = false;       // the list's paths end in NUL bytes, not line ends
    std::string extension = "wav";    // files found under folders: "*." + extension
    unsigned jobs = 0;                // files mixed at once; 0 = one per core
    unsigned shardIndex = 0;          // this run takes every shardCount-th input from here
    unsigned shardCount = 1;
    std::string base;                  // file inputs keep their path below this folder
    bool dryRun = false;               // say what would be mixed where; write nothing
    bool skipExisting = false;         // leave results newer than both inputs alone
    std::string summaryJson;           // where the summary goes as JSON; "-" for standard output
    std::string levelWarning;          // said once the batch's paths passed their checks
    bool quiet = false;                // no progress; no summary unless something failed
    bool verbose = false;              // paths left out, and the steps that failed
    bool sync = false;                 // every result synced, a group of them at a time
    std::shared_ptr<PairMix> pairMix;  // null: the engine's own choice (batch/batch.h)
};

// Mixes the file into every input. Returns the exit status.
int MixBatch(const BatchOptions& options);

}  // namespace tessaloom::cli
