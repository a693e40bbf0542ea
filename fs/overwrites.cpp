/*
 * Finds outputs that clash with inputs or with each other. IdentityOf reduces an existing path to
 * its device and inode on POSIX, or to its canonical path on Windows. FindOverwrites indexes the
 * inputs by that identity, then looks up each output. FindSharedOutputs keys outputs by lexically
 * normalised path text; for a repeated path it treats the two outputs as coming from the same
 * input when their inputs are equal text or the same file.
 */
#include "fs/overwrites.h"

#include <filesystem>
#include <map>

#include "fs/path_helpers.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tessaloom {
namespace {

// What identifies a file: device and inode where the system tells them, else its canonical path.
using Identity = std::pair<std::string, std::pair<unsigned long long, unsigned long long>>;

// Returns false for a path that does not exist or cannot be queried, so that path takes part in no
// comparison. The unused half of the pair stays empty or zero, so identities compare on one part
// only.
bool IdentityOf(const std::string& path, Identity& identity) {
#ifndef _WIN32
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = {std::string(),
                {static_cast<unsigned long long>(info.st_dev),
                 static_cast<unsigned long long>(info.st_ino)}};
    return true;
#else
    std::error_code error;
    if (!std::filesystem::exists(ToPath(path), error)) {
        return false;
    }
    identity = {FromPath(std::filesystem::canonical(ToPath(path), error)), {0, 0}};
    return !error;
#endif
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> FindOverwrites(
    const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    std::map<Identity, std::size_t> byIdentity;
    Identity identity;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (IdentityOf(inputs[i], identity)) {
            // emplace keeps the first index when two inputs are the same file, so an output
            // matching both is paired with the earlier input.
            byIdentity.emplace(identity, i);
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> overwrites;
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (IdentityOf(outputs[o], identity)) {
            if (auto input = byIdentity.find(identity); input != byIdentity.end()) {
                overwrites.emplace_back(o, input->second);
            }
        }
    }
    return overwrites;
}

std::vector<std::pair<std::size_t, std::size_t>> FindSharedOutputs(
    const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    std::map<std::string, std::size_t> firstByPath;
    std::vector<std::pair<std::size_t, std::size_t>> shared;
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        const std::string key = std::filesystem::path(outputs[o]).lexically_normal().string();
        const auto [place, added] = firstByPath.emplace(key, o);
        if (added) {
            continue;
        }
        const std::size_t earlier = place->second;
        // Inputs are compared only when both indices have an input; an output past the end of
        // inputs counts as a different input and is paired.
        const bool sameInput = earlier < inputs.size() && o < inputs.size() &&
                               (inputs[earlier] == inputs[o] ||
                                FindOverwrites({inputs[o]}, {inputs[earlier]}).size() == 1);
        if (!sameInput) {
            shared.emplace_back(earlier, o);
        }
    }
    return shared;
}

}  // namespace tessaloom
