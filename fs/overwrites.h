// Finding outputs that would be written over one of the inputs, for batches of any size: each
// existing output is compared with the inputs by file identity, so another spelling, a link or
// a second name of the same file is caught too.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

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
