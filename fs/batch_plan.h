// The plan of a batch, below both front ends: where each input's result goes, and which results
// would be written over an input or over each other. For batches of any size: existing outputs
// are compared with the inputs by file identity, so another spelling, a link or a second name of
// the same file is caught too.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fs/path_helpers.h"

namespace tessaloom {

// Where the result of mixing `input` goes in `outFolder`: the folder, the separator and the
// input's file name (the text after its last separator; with '\\' also after a '/'), with doubled
// separators removed as RemoveDoubleBackslashes does. The batch window's overwrite check and its
// run both use it.
std::string BatchOutputPath(const std::string& outFolder, const std::string& input,
                            char separator = kSeparator);

// Pairs (output index, input index) of every output that names the same file as an input.
// Outputs that do not exist yet overwrite nothing.
std::vector<std::pair<std::size_t, std::size_t>> FindOverwrites(
    const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// Pairs (earlier index, later index) of outputs written to the same path (compared after
// lexical normalisation) by different inputs: the later result would replace the earlier one.
// The same input listed twice writes the same result twice and is not a pair. Each later output
// is paired with the first output of its path.
std::vector<std::pair<std::size_t, std::size_t>> FindSharedOutputs(
    const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

}  // namespace tessaloom
