// The plan of a batch, below both front ends: where each input's result goes, and which results
// would be written over an input or over each other. For batches of any size: existing outputs
// are compared with the inputs by file identity, so another spelling, a link or a second name of
// the same file is caught too, and outputs by where they land, with the links on the way
// resolved.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fs/path_helpers.h"

namespace tessaloom {

// Where the result of mixing `input` goes in `outFolder`: the folder, the separator and the
// input's file name (the text after its last separator; with '\\' also after a '/'), with doubled
// separators removed as RemoveDoubleBackslashes does. The batch window's overwrite check and its
// run both use it.
std::string BatchOutputPath(const std::string& outFolder, const std::string& input,
                            char separator = kSeparator);

// Where paths really land: the parent folder made absolute, normalised and with every link
// resolved, and the name. Two spellings of one place ("ds/a.wav", "./ds/a.wav",
// "ds/../ds/a.wav", a linked folder) give one key; the folder need not exist yet, nor the folder
// a link on the way points to (a link "out/y -> x" made before the batch makes "out/x": the
// results of both land in "out/x"). Each folder is resolved and looked at once, however many
// files it holds.
class LandingPlaces {
  public:
    // The key of `path`.
    std::string key(const std::string& path);

    // True when the folder `path` would land in exists (so that something may stand at `path`).
    // Asked of the folder as written, not as normalised: "link/.." is the link's parent.
    bool folderExists(const std::string& path);

  private:
    std::filesystem::path normal(const std::string& path);

    std::filesystem::path current_;
    std::map<std::string, std::filesystem::path> folders_;
    std::map<std::string, bool> exists_;
};

// One input of a batch and the path its result is written to.
struct BatchItem {
    std::string input;
    std::string output;
};

// A result that would destroy something if the batch ran.
struct Clash {
    enum class Kind {
        kSharedOutput,       // items[item] lands where the earlier items[other] lands
        kOverwritesInput,    // items[item] would replace the input of items[other]
        kOverwritesAlsoRead  // items[item] would replace alsoRead[other]
    };
    Kind kind;
    std::size_t item;
    std::size_t other;
    std::string place;  // kSharedOutput: where both land (LandingPlaces::key)
};

// Every clash of a batch whose items also read the files `alsoRead` (the file mixed into every
// input), the shared outputs first, each list in the order of `item`:
// - two items whose results land in one place (LandingPlaces; a link standing at an output counts
//   where it points), unless both read the same file: one input listed twice writes the same
//   result twice. A later item is paired with the first item of its place;
// - an output that exists and is the same file as an input of any item or a file of `alsoRead`:
//   one clash for every such input.
// `places` keeps what was resolved for the caller's own keys.
std::vector<Clash> FindClashes(const std::vector<BatchItem>& items,
                               const std::vector<std::string>& alsoRead, LandingPlaces& places);

}  // namespace tessaloom
