// The two ways tessaloom-mix works: one pair of files, or one file into many.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/batch.h"

namespace tessaloom::cli {

// Mixes FIRST and SECOND into OUTPUT. Returns the exit status.
int MixTwoFiles(const std::string& first, const std::string& second, const std::string& output,
                bool quiet, bool verbose);

// The most files mixed at once that --jobs accepts.
inline constexpr unsigned kMostJobs = 1024;

struct BatchOptions {
    std::string withFile;             // mixed into every input (the first file of each mix)
    std::string outDir;               // where the results go
    std::vector<std::string> inputs;  // files and folders
    std::string filesFrom;            // a list of paths, one a line; "-" for standard input
    bool nullSeparated = false;       // the list's paths end in NUL bytes, not line ends
    std::string extension = "wav";    // files found under folders: "*." + extension
    unsigned jobs = 0;                // files mixed at once; 0 = one per core
    unsigned shardIndex = 0;          // this run takes every shardCount-th input from here
    unsigned shardCount = 1;
    bool quiet = false;
    bool verbose = false;              // paths left out, and the engine's step locations
    std::shared_ptr<PairMix> pairMix;  // null: the engine's own choice (batch/batch.h)
};

// Mixes the file into every input. Returns the exit status.
int MixBatch(const BatchOptions& options);

}  // namespace tessaloom::cli
