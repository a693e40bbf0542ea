// The inputs of a batch as both front ends gather them: the files a folder contributes, the
// sentences that say which results would destroy a file, the files mixed in (one, or a bank to
// pick from) and how many workers the batch may run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/records.h"
#include "engine/mix_source.h"

namespace tessaloom {

// The files a folder contributes, as the batch window's Add All takes them (`*.` + `extension`,
// in name order), with their paths relative to the folder, checked on up to `threads` threads.
// What the walk leaves out is added to `leftOut`.
std::vector<std::string> FilesOfFolder(const std::string& root, const std::string& extension,
                                       unsigned threads, std::vector<LeftOutPath>& leftOut);

// Every output of `list` that would land on another's file, on an input or on a file mixed in
// (`bank`), as sentences.
std::vector<std::string> ClashSentences(BatchList& list, const std::vector<std::string>& bank);

// How many workers may run at once: what was asked (0: one per core), never more than there are
// `files`, and few enough that each one's open files (an input and the result being written)
// fit in the descriptors the process may open beside the `bankFiles` files mixed in.
std::size_t WorkerCount(unsigned asked, std::size_t files, std::size_t bankFiles = 1);

// The files mixed in: one, or a bank that a pick chooses from, in the order of their paths.
struct Bank {
    std::vector<std::string> paths;
    std::vector<MixSourcePtr> sources;
    // Each file's frames and rate as the converted mix reads it (for a drawn start).
    std::vector<std::uint64_t> frames;
    std::vector<int> rates;
};

// What OpenBank opens: the files and folders named (a folder's files found by `extension`, on
// up to `threads` threads), how one is picked for each input ("random", "cycle", or nothing
// for a single file), and whether each file's length is wanted (a drawn start).
struct BankRequest {
    std::vector<std::string> names;
    std::string extension = "wav";
    unsigned threads = 1;
    std::string pick;
    bool withStartRandom = false;
    // Small files are held in memory (see OpenBank). Off: every file stays open and is read as
    // it is mixed. The same results either way.
    bool holdInMemory = true;
};

// Opens the files mixed in: each file named, and the files of each folder named, in the order
// of their paths, each opened and checked once for the whole batch. A small file is held in
// memory (a bank holds at most 256 MB so); a larger one stays open and is read as it is mixed.
// Why the bank cannot be used (in tessaloom-mix's words), or nothing.
std::optional<std::string> OpenBank(const BankRequest& request, Bank& bank);

// Text from outside (a line of a list, a name) as a message quotes it: at most 200 bytes, a
// longer one cut with "..." and its length.
std::string Shortened(const std::string& text);

}  // namespace tessaloom
