#include "fs/batch_plan.h"

#include <filesystem>
#include <map>

#include "fs/file_id.h"
#include "fs/path_helpers.h"

namespace tessaloom {
std::string BatchOutputPath(const std::string& outFolder, const std::string& input,
                            char separator) {
    // With '\\' a '/' separates too, as it does on Windows.
    const std::size_t last = separator == '\\' ? input.find_last_of("\\/") : input.rfind(separator);
    const std::string name = last == std::string::npos ? input : input.substr(last + 1);
    return RemoveDoubleBackslashes(outFolder + separator + name, separator);
}

std::vector<std::pair<std::size_t, std::size_t>> FindOverwrites(
    const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    // Only outputs that exist can overwrite anything: the inputs are looked at only when one does.
    std::vector<std::pair<std::size_t, FileId>> existing;
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (const std::optional<FileId> id = FileIdOf(outputs[o])) {
            existing.emplace_back(o, *id);
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> overwrites;
    if (existing.empty()) {
        return overwrites;
    }
    std::map<FileId, std::size_t> byIdentity;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (const std::optional<FileId> id = FileIdOf(inputs[i])) {
            byIdentity.emplace(*id, i);
        }
    }
    for (const auto& [o, id] : existing) {
        if (auto input = byIdentity.find(id); input != byIdentity.end()) {
            overwrites.emplace_back(o, input->second);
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
