// What a batch will do, planned before anything is mixed: every input gathered (the files and
// folders named, the paths of a list) with the place its result goes, the file of the bank each
// one takes, one input named twice mixed once, the results (and the records) that would destroy
// a file, and this run's share of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "batch/gather.h"
#include "batch/records.h"

namespace tessaloom {

// What a batch is asked to mix, as a front end gives it.
struct BatchRequest {
    std::vector<std::string> named;  // files and folders, then the paths of the list
    std::string listPath;            // where the list came from ("-": standard input); or empty
    std::string outDir;              // where the results go
    std::string extension = "wav";   // files found under folders: "*." + extension
    std::string base;                // file inputs keep their path below this folder
    std::string pick;                // how a bank's file is chosen: "random" or "cycle"
    std::string summary;             // where the summary goes ("-": standard output); or empty
    std::string manifest;            // where the manifest goes; or empty
    unsigned threads = 1;            // the folders' files are checked on this many threads
    std::size_t shardIndex = 0;      // this run takes every shardCount-th listing from here
    std::size_t shardCount = 1;
};

// What a batch will do: this run's share of the listings (sorted by input) and what the folders
// held that was not taken.
struct BatchPlan {
    std::uint64_t seed = 0;  // the draws' seed, set before planning (a random pick draws)
    std::vector<BatchEntry> share;
    std::vector<std::string> keys;  // each listing's key (ListingKey)
    std::vector<LeftOutPath> leftOut;
    // Inputs of the share that fail before any mix (an input not below the base), with the
    // reason; told by the first share only.
    std::vector<std::pair<std::string, std::string>> refused;
    // Each result or record that would destroy a file, as a sentence: the batch is refused.
    std::vector<std::string> clashes;
};

// Plans the batch into `plan` (its seed already set). Why the batch cannot be planned (no inputs,
// names of nothing), a sentence each; empty when the plan stands, clashes aside.
std::vector<std::string> PlanBatch(const BatchRequest& request, const Bank& bank, BatchPlan& plan);

// The paths of a list of inputs, added to `paths`. With `nullSeparated` every path ends in a NUL
// byte (find -print0); otherwise one path a line (a line end of CR LF too), and a NUL byte in the
// list is an error: a list written for NUL ends read line by line would cut paths short.
// `listName` names the list in that error ("standard input", "'list.txt'"). Returns the error
// sentence, or empty text.
std::string PathsOfList(const std::string& text, bool nullSeparated, const std::string& listName,
                        std::vector<std::string>& paths);

}  // namespace tessaloom
