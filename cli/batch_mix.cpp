// One file mixed into many: the inputs are gathered (files, folder trees, a list of paths),
// checked for outputs that would collide or overwrite an input, then mixed on several threads.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "batch/batch.h"
#include "batch/draws.h"
#include "batch/gather.h"
#include "batch/plan.h"
#include "batch/records.h"
#include "batch/refusals.h"
#include "cli/console.h"
#include "cli/modes.h"
#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif
#include "engine/merge_wave.h"
#include "engine/mix_source.h"
#include "engine/mix_text.h"
#include "engine/replacing_output.h"
#include "fs/batch_plan.h"
#include "fs/folder_walk.h"
#include "fs/path_helpers.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tessaloom::cli {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Job = BatchEntry;

// What each job's run left: its record (batch/records.h).
using JobResult = ItemRecord;
using Outcome = ItemRecord::Outcome;

// ": <the system's words>" for an error number, or nothing when there is none.
std::string Cause(int number) {
    return number ? ": " + std::generic_category().message(number) : std::string();
}

// Reads the list of inputs (PathsOfList) into `paths`. Returns an error sentence, or empty text.
std::string ReadPathList(const std::string& listPath, bool nullSeparated,
                         std::vector<std::string>& paths) {
    std::string text;
    if (listPath == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            return "cannot read the list of inputs from standard input";
        }
    } else {
        std::error_code error;
        if (stdfs::is_directory(ToPath(listPath), error)) {
            return "--files-from '" + Shortened(listPath) +
                   "' is a folder; give a file that lists paths, or name the folder as an input";
        }
        errno = 0;
        std::ifstream file(ToPath(listPath), std::ios::binary);
        if (!file) {
            return "cannot read the list '" + Shortened(listPath) + "'" + Cause(errno);
        }
        errno = 0;
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) {
            return "cannot read the list '" + Shortened(listPath) + "'" + Cause(errno);
        }
    }
    return PathsOfList(text, nullSeparated,
                       listPath == "-" ? "standard input" : "'" + Shortened(listPath) + "'", paths);
}

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// What the batch draws for each input.
BatchDraws DrawsOf(const BatchOptions& options) {
    return {options.ranges, options.pick == "random", options.withStartRandom};
}

// True when the batch draws something (a file of the bank, a value, a start).
bool Draws(const BatchOptions& options) {
    return DrawsOf(options).any();
}

// Plans the batch (batch/plan.h). A refusal is told on standard error and its exit status
// returned; with --dry-run what a run would do is told on standard output and its status
// returned; nothing is returned when the plan stands.
std::optional<int> PlanBatchOf(const BatchOptions& options, const Bank& bank, BatchPlan& plan) {
    BatchRequest request;
    request.named = options.inputs;
    if (!options.filesFrom.empty()) {
        if (auto problem = ReadPathList(options.filesFrom, options.nullSeparated, request.named);
            !problem.empty()) {
            Complain(problem);
            return kExitUsage;
        }
    }
    request.listPath = options.filesFrom;
    request.outDir = options.outDir;
    request.extension = options.extension;
    request.base = options.base;
    request.pick = options.pick;
    request.summary = options.summaryJson;
    request.manifest = options.manifest;
    // The folders' files are checked on as many threads as will mix them.
    request.threads =
        static_cast<unsigned>(WorkerCount(options.jobs, std::numeric_limits<std::size_t>::max()));
    request.shardIndex = options.shardIndex;
    request.shardCount = options.shardCount;
    if (const std::vector<std::string> problems = PlanBatch(request, bank, plan);
        !problems.empty()) {
        for (const std::string& problem : problems) {
            Complain(problem);
        }
        return kExitUsage;
    }
    if (options.dryRun) {
        // What a run would do, on standard output; the clashes a run refuses, on standard error.
        for (const Job& job : plan.share) {
            PrintLine(std::cout,
                      job.input + " -> " + job.output +
                          (options.skipExisting && ResultIsUpToDate(job) ? " (up to date, skipped)"
                                                                         : ""));
        }
        for (const auto& [input, reason] : plan.refused) {
            PrintLine(std::cout, input + " -> (fails: " + reason + ")");
        }
        std::cout.flush();
    }
    if (!plan.clashes.empty()) {
        Complain(options.dryRun ? "the batch would be refused: it would overwrite files"
                                : "nothing was mixed: the batch would overwrite files");
        for (const std::string& clash : plan.clashes) {
            PrintLine(std::cerr, "  " + clash);
        }
        return kExitUsage;
    }
    if (options.dryRun) {
        return plan.refused.empty() ? 0 : kExitFailed;
    }
    return std::nullopt;
}

// What the run did with each job of the share, and how long it took.
struct BatchRun {
    std::vector<JobResult> results;
    double seconds = 0;
};

// Mixes `with` into every job of the share on the workers, with one progress line on a terminal.
// A job not reached when the run is interrupted stays pending.
BatchRun RunBatch(const BatchOptions& options, const Bank& bank, const std::vector<Job>& share) {
    const stdfs::path outDir = ToPath(options.outDir);
    std::vector<JobResult> results(share.size());
    std::atomic<std::size_t> finished{0};
    std::atomic<std::uintmax_t> bytesDone{0};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    const Clock::time_point started = Clock::now();

    // The file mixed in was opened and checked once; each input is checked before its mix.
    ItemMixing how;
    how.checkInputs = true;
    if (bank.sources.size() == 1) {
        how.with = bank.sources.front();
    } else {
        how.bank = bank.sources;
    }
    how.options.keepOlderOnFailure = true;  // a mix with any failure leaves no result
    // A result that replaces a file is always synced before it takes its place, with --sync
    // every result: one sync of the file system for each group of finished files. A new file is
    // otherwise renamed at once, unsynced.
    how.options.sync = options.sync ? OutputSync::kGrouped : OutputSync::kReplacedGrouped;
    // A result keeps its input's name, and so its container (a FLAC input gives a FLAC result).
    how.options.containerByName = true;
    how.pairMix = options.pairMix;
    how.skipUpToDate = options.skipExisting;
    // Each folder a result goes to is made once, when its first file is mixed; one that cannot
    // be made is reported by the mix's open step for each of its files.
    std::mutex foldersMutex;
    std::set<stdfs::path> foldersMade = {outDir};
    how.beforeMix = [&](const std::string& folder) {
        std::lock_guard lock(foldersMutex);
        if (foldersMade.insert(ToPath(folder)).second) {
            std::error_code folderError;
            stdfs::create_directories(ToPath(folder), folderError);
        }
    };

    // One progress line on a terminal, drawn by this thread while the workers run.
    const bool drawProgress = !options.quiet && StderrIsTerminal();
    bool drawing = false;

    WorkerEvents events;
    events.stop = [] { return Interrupted(); };
    events.eventsFor = [&](std::size_t i) {
        JobResult& result = results[i];
        MixEvents mixEvents;
        mixEvents.failure = [&result, &options](const StepFailure& failure) {
            result.reasons.push_back(StepText(failure, options.verbose));
        };
        mixEvents.message = [&result](std::string_view message) {
            result.reasons.emplace_back(message);
        };
        mixEvents.stop = [] { return Interrupted(); };
        return mixEvents;
    };
    events.done = [&](std::size_t i, const ItemRun& run) {
        RecordRun(run, share[i], options.verbose, results[i]);
        bytesDone += results[i].outputBytes;
        // The progress line is woken for each file; without one the workers are only joined.
        finished.fetch_add(1);
        if (drawProgress) {
            std::lock_guard lock(doneMutex);
            doneSignal.notify_one();
        }
    };
    events.started = [&](std::size_t count, std::size_t wanted, const std::string& problem) {
        if (!problem.empty()) {
            Complain("warning: only " + std::to_string(count) + " of " + std::to_string(wanted) +
                     " workers could be started (" + problem + "); the batch goes on with " +
                     (count == 0 ? std::string("this one") : std::string("those")));
        }
        drawing = drawProgress && count > 0;
    };
    // The progress line: files done of total, throughput, time left.
    ProgressLine progress(drawProgress);
    events.whileRunning = [&] {
        if (!drawing) {
            return;
        }
        std::unique_lock lock(doneMutex);
        for (;;) {
            const std::size_t done = finished.load();
            progress.show(share.empty() ? 1.0 : static_cast<double>(done) / share.size(),
                          static_cast<double>(bytesDone.load()),
                          std::to_string(done) + "/" + std::to_string(share.size()) + " files");
            if (done >= share.size() || Interrupted()) {
                break;
            }
            doneSignal.wait_for(lock, std::chrono::milliseconds(200));
        }
    };
    RunItems(share, how, WorkerCount(options.jobs, share.size(), bank.sources.size()), events);
    progress.erase();

    return {std::move(results), std::chrono::duration<double>(Clock::now() - started).count()};
}

// Writes `text` to standard output. An error sentence, or empty text.
std::string WriteToStandardOutput(const std::string& text) {
    std::cout << text << std::flush;
    return std::cout ? std::string() : "cannot write the summary to standard output";
}

// Everything the records of the run are made of.
BatchRecords RecordsOf(const BatchOptions& options, const Bank& bank, const BatchPlan& plan,
                       const BatchRun& run) {
    BatchRecords records;
    records.share = plan.share;
    records.keys = plan.keys;
    records.results = run.results;
    records.draws = *options.draws;
    records.drawn = DrawsOf(options);
    // The seed of a batch that draws or was given one.
    if (Draws(options) || options.seed) {
        records.seed = plan.seed;
    }
    records.bankRates = bank.rates;
    records.refused = plan.refused;
    records.leftOut = plan.leftOut;
    records.seconds = run.seconds;
    records.interrupted = Interrupted();
    return records;
}

// Tells what the batch did (counts, the failures, what was left out) on standard error and
// returns the exit status. With --quiet the summary is told only when something failed.
int SummariseBatch(const BatchOptions& options, const Bank& bank, const BatchPlan& plan,
                   const BatchRun& run) {
    const std::vector<Job>& share = plan.share;
    const std::vector<JobResult>& results = run.results;
    const std::vector<LeftOutPath>& leftOut = plan.leftOut;
    const double seconds = run.seconds;
    const BatchRecords records = RecordsOf(options, bank, plan, run);
    const BatchCounts counts = CountRecords(records);
    const std::size_t mixed = counts.mixed;
    const std::size_t failed = counts.failed;
    const std::size_t skipped = counts.skipped;
    const std::size_t notMixed = counts.notMixed;
    const std::uintmax_t bytes = counts.bytes;
    const bool readFailed = counts.readFailed;
    const bool quiet = options.quiet && !failed && !readFailed && !Interrupted();
    if (!quiet) {
        char timeText[32];
        std::snprintf(timeText, sizeof timeText, "%.2f s", seconds);
        std::cerr << "tessaloom-mix: " << mixed << " mixed, " << failed << " failed";
        if (skipped) {
            std::cerr << ", " << skipped << " skipped (up to date)";
        }
        if (notMixed) {
            std::cerr << ", " << notMixed << " not mixed";
        }
        std::cerr << " (" << Megabytes(static_cast<double>(bytes)) << " written in " << timeText
                  << ")\n";
        // A seed drawn for this run, so that it can be run again alike.
        if (Draws(options) && !options.seed) {
            std::cerr << "tessaloom-mix: seed " << plan.seed << " (--seed " << plan.seed
                      << " draws the same again)\n";
        }
        for (const auto& [input, reason] : plan.refused) {
            PrintLine(std::cerr, "  failed: " + input + ": " + reason);
        }
        for (std::size_t i = 0; i < share.size(); ++i) {
            if (results[i].outcome == Outcome::kFailed) {
                std::string line = "  failed: " + share[i].input + ": ";
                for (std::size_t r = 0; r < results[i].reasons.size(); ++r) {
                    line += (r ? "; " : "") + results[i].reasons[r];
                }
                PrintLine(std::cerr, line);
            }
        }
    }
    // Notes say what was done to a file's samples (numbers that were none, a channel rule): they
    // stand with --quiet too.
    for (std::size_t i = 0; i < share.size(); ++i) {
        for (const std::string& note : results[i].notes) {
            PrintLine(std::cerr, (quiet ? "tessaloom-mix: note: " : "  note: ") + share[i].input +
                                     ": " + note);
        }
    }
    // What the folders held that was not taken, by reason; the paths with --verbose.
    if (!leftOut.empty() && !quiet) {
        std::map<std::string, std::size_t> byReason;
        for (const LeftOutPath& item : leftOut) {
            ++byReason[item.reason];
        }
        std::cerr << "tessaloom-mix: left out: " << leftOut.size() << " (";
        bool first = true;
        for (const auto& [reason, count] : byReason) {
            std::cerr << (first ? "" : "; ") << count << " " << reason;
            first = false;
        }
        std::cerr << (options.verbose ? ")\n" : "; --verbose lists them)\n");
        if (options.verbose) {
            for (const LeftOutPath& item : leftOut) {
                PrintLine(std::cerr, "  left out: " + item.path + ": " + item.reason);
            }
        }
    }
    if (options.pairMix) {
        options.pairMix->summarise();
    }
    int status = failed || readFailed ? kExitFailed : 0;
    if (!options.summaryJson.empty()) {
        const std::string problem =
            options.summaryJson == "-"
                ? WriteToStandardOutput(SummaryJson(records))
                : WriteWhole(options.summaryJson, SummaryJson(records), options.sync, "summary");
        if (!problem.empty()) {
            Complain(problem);
            status = kExitFailed;
        }
    }
    // Also after an interruption: the manifest then lists the inputs not mixed as such.
    if (!options.manifest.empty()) {
        const std::string problem =
            WriteWhole(options.manifest, ManifestText(records, IsCsvName(options.manifest)),
                       options.sync, "manifest");
        if (!problem.empty()) {
            Complain(problem);
            status = kExitFailed;
        }
    }
    if (Interrupted()) {
        Complain("interrupted: files not mixed were left as they were");
        return kExitInterrupted;
    }
    return status;
}

// Opens the files mixed in (OpenBank); a problem is told and its exit status returned.
std::optional<int> OpenBankOf(const BatchOptions& options, Bank& bank) {
    BankRequest request;
    request.names = options.withNames;
    request.extension = options.extension;
    request.threads = static_cast<unsigned>(WorkerCount(options.jobs, SIZE_MAX));
    request.pick = options.pick;
    request.withStartRandom = options.withStartRandom;
    if (std::optional<std::string> problem = OpenBank(request, bank)) {
        Complain(*problem);
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace

int MixBatch(const BatchOptions& options) {
    // A resumed batch that draws draws what made the results it leaves alone; the records'
    // places are checked before anything is mixed.
    std::optional<std::string> problem =
        SkipRuleProblem(options.skipExisting, DrawsOf(options), options.seed.has_value());
    if (!problem) {
        problem = RecordPlaceProblem(options.manifest, options.outDir, "manifest");
    }
    if (!problem) {
        problem = RecordPlaceProblem(options.summaryJson, options.outDir, "summary");
    }
    if (problem) {
        Complain(*problem);
        return kExitUsage;
    }
    // The files mixed into the inputs: opened and inspected once for the whole batch.
    Bank bank;
    if (const std::optional<int> refused = OpenBankOf(options, bank)) {
        return *refused;
    }
    std::error_code error;
    if (stdfs::exists(ToPath(options.outDir), error) &&
        !stdfs::is_directory(ToPath(options.outDir), error)) {
        Complain("the output folder '" + options.outDir + "' is a file");
        return kExitUsage;
    }

    BatchPlan plan;
    // Without --seed, a batch that draws takes a seed of the system's randomness, told in the
    // summary and the manifest.
    if (options.seed) {
        plan.seed = *options.seed;
    } else if (Draws(options)) {
        std::random_device device;
        plan.seed = (std::uint64_t{device()} << 32) ^ device();
    }
    if (const std::optional<int> refused = PlanBatchOf(options, bank, plan)) {
        return *refused;
    }
    *options.draws = DrawListings(plan.seed, plan.keys, plan.share, DrawsOf(options), bank.frames);
    if (!options.levelWarning.empty()) {
        Complain(options.levelWarning);
    }
    const stdfs::path outDir = ToPath(options.outDir);
    stdfs::create_directories(outDir, error);
    if (error) {
        Complain("cannot create the output folder '" + options.outDir + "': " + error.message());
        return kExitUsage;
    }
    return SummariseBatch(options, bank, plan, RunBatch(options, bank, plan.share));
}

}  // namespace tessaloom::cli
