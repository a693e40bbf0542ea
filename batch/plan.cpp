#include "batch/plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "batch/draws.h"
#include "fs/batch_plan.h"
#include "fs/path_helpers.h"

namespace tessaloom {

namespace stdfs = std::filesystem;

std::vector<std::string> PlanBatch(const BatchRequest& request, const Bank& bank, BatchPlan& plan) {
    std::error_code error;
    if (request.named.empty()) {
        return {"no inputs: name files or folders, or give --files-from"};
    }

    // Every input with its output path.
    std::vector<BatchItem> found;
    std::vector<std::string> missing;
    const stdfs::path outDir = ToPath(request.outDir);
    for (const std::string& input : request.named) {
        const stdfs::path path = ToPath(input);
        if (stdfs::is_directory(path, error)) {
            // A file below the folder goes to the same place below the output folder.
            for (const std::string& relative :
                 FilesOfFolder(input, request.extension, request.threads, plan.leftOut)) {
                const std::string inputPath =
                    FromPath((path / ToPath(relative)).lexically_normal());
                found.push_back(
                    {inputPath, BatchOutputPath(FromPath((outDir / ToPath(relative)).parent_path()),
                                                inputPath)});
            }
        } else if (input.ends_with('/')) {
            const std::string file = WithoutTrailingSeparators(input);
            missing.push_back(stdfs::exists(ToPath(file), error)
                                  ? "'" + Shortened(input) + "' names the file '" +
                                        Shortened(file) +
                                        "' as a folder; leave out the trailing '/'"
                                  : "'" + Shortened(input) + "': no such folder");
        } else if (stdfs::exists(path, error) ||
                   stdfs::is_symlink(path, error)
#ifdef _WIN32
                   // CON or NUL: a device, refused when it is read, as a FIFO is elsewhere
                   || !WindowsDeviceName(input).empty()
#endif
        ) {
            if (request.base.empty()) {
                found.push_back({input, BatchOutputPath(request.outDir, input)});
            } else if (auto output = BatchOutputBelow(request.outDir, request.base, input)) {
                found.push_back({input, *output});
            } else {
                plan.refused.push_back(
                    {input, "it is not below the --base folder '" + request.base + "'"});
            }
        } else {
            // The system's cause when it gave one ("File name too long"), else that nothing is
            // there.
            (void)stdfs::symlink_status(path, error);
            missing.push_back("'" + Shortened(input) + "': " +
                              (error && error != std::errc::no_such_file_or_directory
                                   ? error.message()
                                   : std::string("no such file or folder")));
        }
    }
    if (!missing.empty()) {
        return missing;
    }
    std::sort(found.begin(), found.end(),
              [](const BatchItem& a, const BatchItem& b) { return a.input < b.input; });
    // The file of the bank each listing mixes in: drawn from its key (pick random), or in turn
    // for the keys in their sorted order (pick cycle), both before the shards take their
    // shares and whatever the order of the inputs.
    std::map<std::string, std::size_t> pickOf;
    for (const BatchItem& item : found) {
        pickOf.emplace(ListingKey(request.outDir, item.output), 0);
    }
    if (bank.paths.size() > 1) {
        std::size_t turn = 0;
        for (auto& [key, pick] : pickOf) {
            if (request.pick == "cycle") {
                pick = turn++ % bank.paths.size();
            } else {
                SplitMix64 generator = DrawStream(plan.seed, key, "pick");
                pick = static_cast<std::size_t>(DrawBelow(generator, bank.paths.size()));
            }
        }
    }
    // One input named twice for one result, in any spelling ("ds/a.wav", "./ds/a.wav"), is
    // mixed once (batch/batch.h): the later listings share the first one's result.
    BatchList list;
    for (const BatchItem& item : found) {
        list.add(bank.paths[pickOf.at(ListingKey(request.outDir, item.output))], item.input,
                 item.output);
    }
    plan.clashes = ClashSentences(list, bank.paths);
    // The summary and the manifest are written when the mixes are done: never over a file mixed
    // in, the list of inputs, an input, a result or each other ("-" is standard output; a pipe
    // such as a shell's >(...) is none of these).
    const bool summaryFile = !request.summary.empty() && request.summary != "-";
    std::vector<std::string> kept;
    std::vector<std::string> what;
    if (summaryFile || !request.manifest.empty()) {
        for (const std::string& path : bank.paths) {
            kept.push_back(path);
            what.push_back("'" + path + "', the file mixed in");
        }
        if (!request.listPath.empty() && request.listPath != "-") {
            kept.push_back(request.listPath);
            what.push_back("the list of inputs '" + request.listPath + "'");
        }
        for (const BatchEntry& entry : list.entries()) {
            kept.push_back(entry.input);
            what.push_back("the input '" + entry.input + "'");
            kept.push_back(entry.output);
            what.push_back("the result '" + entry.output + "'");
        }
    }
    if (summaryFile) {
        if (const std::optional<std::size_t> at = InputAtOutput(request.summary, kept)) {
            plan.clashes.push_back("the summary '" + request.summary + "' would overwrite " +
                                   what[*at]);
        }
        kept.push_back(request.summary);
        what.push_back("the summary '" + request.summary + "'");
    }
    if (!request.manifest.empty()) {
        if (const std::optional<std::size_t> at = InputAtOutput(request.manifest, kept)) {
            plan.clashes.push_back("the manifest '" + request.manifest + "' would overwrite " +
                                   what[*at]);
        }
    }
    // This run's share of the sorted list; the inputs refused on the way are told by the first
    // share only.
    if (request.shardIndex != 0) {
        plan.refused.clear();
    }
    const std::vector<BatchEntry> entries = list.mixed();
    for (std::size_t i = request.shardIndex; i < entries.size(); i += request.shardCount) {
        BatchEntry entry = entries[i];
        std::string key = ListingKey(request.outDir, entry.output);
        entry.bankIndex = pickOf.at(key);
        entry.settings = plan.share.size();
        plan.share.push_back(std::move(entry));
        plan.keys.push_back(std::move(key));
    }
    return {};
}

std::string PathsOfList(const std::string& text, bool nullSeparated, const std::string& listName,
                        std::vector<std::string>& paths) {
    if (nullSeparated) {
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\0', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (end > start) {
                paths.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
        return {};
    }
    if (text.find('\0') != std::string::npos) {
        return "the list " + listName +
               " holds NUL bytes: for a list that ends each path with NUL (find -print0), "
               "give --null (-0)";
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            paths.push_back(line);
        }
    }
    return {};
}

}  // namespace tessaloom
