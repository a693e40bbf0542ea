// One file mixed into many: the inputs are gathered (files, folder trees, a list of paths),
// checked for outputs that would collide or overwrite an input, then mixed on several threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cli/console.h"
#include "cli/modes.h"
#include "engine/merge_wave.h"
#include "fs/folder_walk.h"
#include "fs/overwrites.h"
#include "fs/path_helpers.h"

namespace tessaloom::cli {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Job {
    std::string input;
    std::string output;
};

enum class Outcome { kPending, kMixed, kFailed, kInterrupted };

struct JobResult {
    Outcome outcome = Outcome::kPending;
    std::vector<std::string> reasons;
    std::uintmax_t outputBytes = 0;
};

// The files of a folder tree as the batch window adds them: breadth first, pattern "*." + the
// extension, names starting with "~" and hidden archive files left out. Paths are relative to
// the folder.
std::vector<std::string> FilesUnder(const std::string& root, const std::string& extension) {
    const std::string separator(1, kSeparator);
    std::string top = root;
    while (top.size() > 1 && top.back() == kSeparator) {
        top.pop_back();
    }
    const std::string prefix = top == separator ? top : top + separator;
    std::vector<std::string> folders = {prefix};
    WalkEvents events;
    events.failure = [](const std::string& description, int line) {
        Complain("warning: " + description + " (" + std::string(kGetSubDirectories2016Location) +
                 "at line " + std::to_string(line) + ")");
    };
    GetSubDirectories2016(folders, true, events);
    std::vector<std::string> files;
    for (std::string folder : folders) {
        std::string relativeFolder = folder.substr(std::min(prefix.size(), folder.size()));
        if (folder.size() > 1) {
            folder.pop_back();
        }
        std::vector<std::string> names;
        try {
            names = ListFiles(folder, "*." + extension);
        } catch (const std::exception& failure) {
            Complain("warning: " + std::string(failure.what()));
            continue;
        }
        for (const std::string& name : names) {
            if (name.starts_with('~')) {
                continue;
            }
            const std::string path = RemoveDoubleBackslashes(folder + separator + name);
            try {
                if (!IsExistingFile(path) ||
                    GetAttributes(path) == (kAttributeArchive | kAttributeHidden)) {
                    continue;
                }
            } catch (const std::exception&) {
                continue;
            }
            files.push_back(relativeFolder + name);
        }
    }
    return files;
}

bool ReadPathList(const std::string& listPath, std::vector<std::string>& paths) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (listPath != "-") {
        file.open(listPath);
        if (!file) {
            return false;
        }
        in = &file;
    }
    for (std::string line; std::getline(*in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            paths.push_back(line);
        }
    }
    return true;
}

// Every output that would land on another's path, on an input or on the file mixed in.
std::vector<std::string> FindClashes(const std::vector<Job>& jobs, const std::string& withFile) {
    std::vector<std::string> clashes;
    std::map<std::string, const Job*> outputs;
    for (const Job& job : jobs) {
        const std::string key = stdfs::path(job.output).lexically_normal().string();
        if (auto [place, added] = outputs.emplace(key, &job); !added) {
            clashes.push_back("'" + place->second->input + "' and '" + job.input +
                              "' would both be written to '" + job.output + "'");
        }
    }
    // The file mixed in comes first, so that it is the one named when it is also an input.
    std::vector<std::string> inputPaths = {withFile};
    std::vector<std::string> outputPaths;
    for (const Job& job : jobs) {
        inputPaths.push_back(job.input);
        outputPaths.push_back(job.output);
    }
    for (const auto& [output, input] : FindOverwrites(outputPaths, inputPaths)) {
        if (input == 0) {
            clashes.push_back("the result of '" + jobs[output].input + "' would overwrite '" +
                              withFile + "', the file mixed in");
        } else {
            clashes.push_back("the result of '" + jobs[output].input +
                              "' would overwrite the input '" + jobs[input - 1].input + "'");
        }
    }
    return clashes;
}

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

std::string Duration(double seconds) {
    char text[32];
    int whole = static_cast<int>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

}  // namespace

int MixBatch(const BatchOptions& options) {
    // The file mixed into every input must be a WAV file.
    WaveInfo withInfo = InspectWave(options.withFile);
    if (auto problem = InputProblem(options.withFile, withInfo); !problem.empty()) {
        Complain(problem);
        return kExitUsage;
    }
    std::error_code error;
    if (stdfs::exists(options.outDir, error) && !stdfs::is_directory(options.outDir, error)) {
        Complain("the output folder '" + options.outDir + "' is a file");
        return kExitUsage;
    }

    std::vector<std::string> named = options.inputs;
    if (!options.filesFrom.empty() && !ReadPathList(options.filesFrom, named)) {
        Complain("cannot read the list '" + options.filesFrom + "'");
        return kExitUsage;
    }
    if (named.empty()) {
        Complain("no inputs: name files or folders, or give --files-from");
        return kExitUsage;
    }

    // Every input with its output path.
    std::vector<Job> jobs;
    std::vector<std::string> missing;
    const stdfs::path outDir(options.outDir);
    for (const std::string& input : named) {
        if (stdfs::is_directory(input, error)) {
            for (const std::string& relative : FilesUnder(input, options.extension)) {
                jobs.push_back({(stdfs::path(input) / relative).lexically_normal().string(),
                                (outDir / relative).string()});
            }
        } else if (stdfs::exists(input, error)) {
            jobs.push_back({input, (outDir / stdfs::path(input).filename()).string()});
        } else {
            missing.push_back(input);
        }
    }
    if (!missing.empty()) {
        for (const std::string& path : missing) {
            Complain("'" + path + "': no such file or folder");
        }
        return kExitUsage;
    }
    std::sort(jobs.begin(), jobs.end(),
              [](const Job& a, const Job& b) { return a.input < b.input; });
    jobs.erase(std::unique(jobs.begin(), jobs.end(),
                           [](const Job& a, const Job& b) { return a.input == b.input; }),
               jobs.end());

    if (auto clashes = FindClashes(jobs, options.withFile); !clashes.empty()) {
        Complain("nothing was mixed: the batch would overwrite files");
        for (const std::string& clash : clashes) {
            std::cerr << "  " << clash << "\n";
        }
        return kExitUsage;
    }

    // This run's share of the sorted list.
    std::vector<Job> share;
    for (std::size_t i = options.shardIndex; i < jobs.size(); i += options.shardCount) {
        share.push_back(jobs[i]);
    }
    stdfs::create_directories(options.outDir, error);
    if (error) {
        Complain("cannot create the output folder '" + options.outDir + "': " + error.message());
        return kExitUsage;
    }

    CatchInterrupts();
    const unsigned jobCount = std::max(
        1u, options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency()));
    std::vector<JobResult> results(share.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<std::uintmax_t> bytesDone{0};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    const Clock::time_point started = Clock::now();

    auto worker = [&] {
        for (std::size_t i; !Interrupted() && (i = next.fetch_add(1)) < share.size();) {
            const Job& job = share[i];
            JobResult& result = results[i];
            std::error_code folderError;
            stdfs::create_directories(stdfs::path(job.output).parent_path(), folderError);
            MixEvents events;
            events.failure = [&](const StepFailure& failure) {
                result.reasons.push_back(failure.description + " (at line " +
                                         std::to_string(failure.line) + ")");
            };
            events.message = [&](std::string_view message) {
                result.reasons.emplace_back(message);
            };
            events.stop = [] { return Interrupted(); };
            MixResult mix = MergeWave(options.withFile, job.input, job.output, events);
            if (mix.stopped) {
                result.outcome = Outcome::kInterrupted;
            } else if (mix.written && mix.failures == 0 && result.reasons.empty()) {
                result.outcome = Outcome::kMixed;
                std::error_code sizeError;
                result.outputBytes = stdfs::file_size(job.output, sizeError);
                bytesDone += result.outputBytes;
            } else {
                result.outcome = Outcome::kFailed;
                if (!mix.written && result.reasons.empty()) {
                    result.reasons.push_back("the result was not written");
                }
            }
            finished.fetch_add(1);
            doneSignal.notify_one();
        }
        doneSignal.notify_one();
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0;
         t < std::min<std::size_t>(jobCount, std::max<std::size_t>(share.size(), 1)); ++t) {
        threads.emplace_back(worker);
    }

    // One progress line on a terminal: files done of total, throughput, time left.
    const bool drawProgress = !options.quiet && StderrIsTerminal();
    {
        std::unique_lock lock(doneMutex);
        while (finished.load() < share.size() && !Interrupted()) {
            doneSignal.wait_for(lock, std::chrono::milliseconds(200));
            if (drawProgress) {
                const double seconds =
                    std::chrono::duration<double>(Clock::now() - started).count();
                const std::size_t done = finished.load();
                const double rate = seconds > 0 ? bytesDone.load() / seconds : 0;
                const double left = done ? seconds / done * (share.size() - done) : 0;
                std::fprintf(stderr, "\r%zu/%zu files  %s/s  %s left   ", done, share.size(),
                             Megabytes(rate).c_str(), Duration(left).c_str());
                std::fflush(stderr);
            }
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (drawProgress) {
        std::fputc('\n', stderr);
    }

    // The summary.
    std::size_t mixed = 0;
    std::size_t failed = 0;
    std::size_t notMixed = 0;
    std::uintmax_t bytes = 0;
    for (std::size_t i = 0; i < share.size(); ++i) {
        switch (results[i].outcome) {
            case Outcome::kMixed:
                ++mixed;
                bytes += results[i].outputBytes;
                break;
            case Outcome::kFailed:
                ++failed;
                break;
            default:
                ++notMixed;
                break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    char timeText[32];
    std::snprintf(timeText, sizeof timeText, "%.2f s", seconds);
    std::cerr << "tessaloom-mix: " << mixed << " mixed, " << failed << " failed";
    if (notMixed) {
        std::cerr << ", " << notMixed << " not mixed";
    }
    std::cerr << " (" << Megabytes(static_cast<double>(bytes)) << " written in " << timeText
              << ")\n";
    for (std::size_t i = 0; i < share.size(); ++i) {
        if (results[i].outcome == Outcome::kFailed) {
            std::cerr << "  failed: " << share[i].input << ": ";
            for (std::size_t r = 0; r < results[i].reasons.size(); ++r) {
                std::cerr << (r ? "; " : "") << results[i].reasons[r];
            }
            std::cerr << "\n";
        }
    }
    if (Interrupted()) {
        Complain("interrupted: files not mixed were left as they were");
        return kExitInterrupted;
    }
    return failed ? kExitFailed : 0;
}

}  // namespace tessaloom::cli
