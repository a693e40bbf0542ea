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

// Reads the list of inputs. With `nullSeparated` every path ends in a NUL byte (find -print0);
// otherwise one path a line, and a NUL byte in the list is an error: a list written for -0 read
// line by line would cut paths short. Returns an error sentence, or empty text.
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
    const std::string listName =
        listPath == "-" ? "standard input" : "'" + Shortened(listPath) + "'";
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

// What a batch will do: this run's share of the jobs (sorted by input) and what the folders held
// that was not taken.
struct BatchPlan {
    std::uint64_t seed = 0;
    std::vector<Job> share;
    std::vector<std::string> keys;  // each job's key (ListingKey)
    std::vector<LeftOutPath> leftOut;
    // Inputs of the share that fail before any mix (an input not below --base), with the reason.
    std::vector<std::pair<std::string, std::string>> refused;
};

// Plans the batch: gathers the inputs (the files and folders named, the list), gives each its
// output path, mixes one input named twice once, refuses the batch when outputs clash, and takes
// this run's share. A refusal is told on standard error and its exit status returned; nothing is
// returned when the plan stands.
std::optional<int> PlanBatch(const BatchOptions& options, const Bank& bank, BatchPlan& plan) {
    std::error_code error;
    // The folders' files are checked on as many threads as will mix them.
    const auto threads =
        static_cast<unsigned>(WorkerCount(options.jobs, std::numeric_limits<std::size_t>::max()));
    std::vector<std::string> named = options.inputs;
    if (!options.filesFrom.empty()) {
        if (auto problem = ReadPathList(options.filesFrom, options.nullSeparated, named);
            !problem.empty()) {
            Complain(problem);
            return kExitUsage;
        }
    }
    if (named.empty()) {
        Complain("no inputs: name files or folders, or give --files-from");
        return kExitUsage;
    }

    // Every input with its output path.
    std::vector<BatchItem> found;
    std::vector<std::string> missing;
    std::vector<LeftOutPath>& leftOut = plan.leftOut;
    const stdfs::path outDir = ToPath(options.outDir);
    for (const std::string& input : named) {
        const stdfs::path path = ToPath(input);
        if (stdfs::is_directory(path, error)) {
            // A file below the folder goes to the same place below the output folder.
            for (const std::string& relative :
                 FilesOfFolder(input, options.extension, threads, leftOut)) {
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
            if (options.base.empty()) {
                found.push_back({input, BatchOutputPath(options.outDir, input)});
            } else if (auto output = BatchOutputBelow(options.outDir, options.base, input)) {
                found.push_back({input, *output});
            } else {
                plan.refused.push_back(
                    {input, "it is not below the --base folder '" + options.base + "'"});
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
        for (const std::string& problem : missing) {
            Complain(problem);
        }
        return kExitUsage;
    }
    std::sort(found.begin(), found.end(),
              [](const BatchItem& a, const BatchItem& b) { return a.input < b.input; });
    // The file of the bank each listing mixes in: drawn from its key (--pick random), or in turn
    // for the keys in their sorted order (--pick cycle), both before the shards take their
    // shares and whatever the order of the inputs.
    std::map<std::string, std::size_t> pickOf;
    for (const BatchItem& item : found) {
        pickOf.emplace(ListingKey(options.outDir, item.output), 0);
    }
    if (bank.paths.size() > 1) {
        std::size_t turn = 0;
        for (auto& [key, pick] : pickOf) {
            if (options.pick == "cycle") {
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
        list.add(bank.paths[pickOf.at(ListingKey(options.outDir, item.output))], item.input,
                 item.output);
    }
    std::vector<std::string> clashes = ClashSentences(list, bank.paths);
    // The summary and the manifest are written when the mixes are done: never over a file mixed
    // in, the list of inputs, an input, a result or each other ("-" is standard output; a pipe
    // such as a shell's >(...) is none of these).
    const bool summaryFile = !options.summaryJson.empty() && options.summaryJson != "-";
    std::vector<std::string> kept;
    std::vector<std::string> what;
    if (summaryFile || !options.manifest.empty()) {
        for (const std::string& path : bank.paths) {
            kept.push_back(path);
            what.push_back("'" + path + "', the file mixed in");
        }
        if (!options.filesFrom.empty() && options.filesFrom != "-") {
            kept.push_back(options.filesFrom);
            what.push_back("the list of inputs '" + options.filesFrom + "'");
        }
        for (const Job& job : list.entries()) {
            kept.push_back(job.input);
            what.push_back("the input '" + job.input + "'");
            kept.push_back(job.output);
            what.push_back("the result '" + job.output + "'");
        }
    }
    if (summaryFile) {
        if (const std::optional<std::size_t> at = InputAtOutput(options.summaryJson, kept)) {
            clashes.push_back("the summary '" + options.summaryJson + "' would overwrite " +
                              what[*at]);
        }
        kept.push_back(options.summaryJson);
        what.push_back("the summary '" + options.summaryJson + "'");
    }
    if (!options.manifest.empty()) {
        if (const std::optional<std::size_t> at = InputAtOutput(options.manifest, kept)) {
            clashes.push_back("the manifest '" + options.manifest + "' would overwrite " +
                              what[*at]);
        }
    }
    // This run's share of the sorted list; the inputs refused on the way are told by the first
    // share only.
    if (options.shardIndex != 0) {
        plan.refused.clear();
    }
    const std::vector<Job> jobs = list.mixed();
    for (std::size_t i = options.shardIndex; i < jobs.size(); i += options.shardCount) {
        Job job = jobs[i];
        std::string key = ListingKey(options.outDir, job.output);
        job.bankIndex = pickOf.at(key);
        job.settings = plan.share.size();
        plan.share.push_back(std::move(job));
        plan.keys.push_back(std::move(key));
    }
    if (options.dryRun) {
        // What a run would do, on standard output; the clashes a run refuses, on standard error.
        for (const Job& job : plan.share) {
            std::cout << job.input << " -> " << job.output
                      << (options.skipExisting && ResultIsUpToDate(job) ? " (up to date, skipped)"
                                                                        : "")
                      << "\n";
        }
        for (const auto& [input, reason] : plan.refused) {
            std::cout << input << " -> (fails: " << reason << ")\n";
        }
        std::cout.flush();
    }
    if (!clashes.empty()) {
        Complain(options.dryRun ? "the batch would be refused: it would overwrite files"
                                : "nothing was mixed: the batch would overwrite files");
        for (const std::string& clash : clashes) {
            std::cerr << "  " << clash << "\n";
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
        JobResult& result = results[i];
        if (run.outcome == ItemRun::Outcome::kSkipped) {
            result.outcome = Outcome::kSkipped;
        } else if (!run.refusal.empty()) {
            // An input that cannot be mixed fails here, and nothing is written for it.
            result.outcome = Outcome::kFailed;
            result.reasons.push_back(run.refusal);
        } else if (run.mix.stopped) {
            result.outcome = Outcome::kInterrupted;
        } else if (run.mix.written && run.mix.failures == 0 && result.reasons.empty()) {
            result.outcome = Outcome::kMixed;
            result.outputBytes = run.mix.bytes;
            if (!result.outputBytes) {  // a mix that does not tell
                std::error_code sizeError;
                result.outputBytes = stdfs::file_size(ToPath(share[i].output), sizeError);
            }
            bytesDone += result.outputBytes;
            for (int k = 0; k < 2; ++k) {
                const std::string& path = k == 0 ? share[i].with : share[i].input;
                if (run.mix.nonFinite[k] > 0) {
                    result.notes.push_back(mix_text::NonFiniteSamples(path, run.mix.nonFinite[k]));
                }
                if (run.mix.plainChannelRule[k]) {
                    result.notes.push_back(mix_text::PlainChannelRule(path));
                }
            }
            if (run.mix.clipped > 0) {
                result.notes.push_back(mix_text::ClippedSamples(run.mix.clipped));
            }
            result.clipped = run.mix.clipped;
            result.frames = run.mix.frames;
            result.sampleRate = run.mix.sampleRate;
            result.mix = run.mix;
            for (LevelMiss miss : {run.mix.snrMiss, run.mix.loudnessMiss}) {
                if (miss != LevelMiss::kNone) {
                    result.notes.push_back(mix_text::LevelNotApplied(miss, share[i].with,
                                                                     share[i].input, run.mix.gain));
                }
            }
            if (options.verbose) {
                result.notes.push_back("gains applied: " + mix_text::GainsApplied(share[i].with,
                                                                                  share[i].input,
                                                                                  run.mix.gain));
            }
        } else {
            result.outcome = Outcome::kFailed;
            if (result.reasons.empty()) {
                result.reasons.push_back("the result was not written");
            }
        }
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
            std::cerr << "  failed: " << input << ": " << reason << "\n";
        }
        for (std::size_t i = 0; i < share.size(); ++i) {
            if (results[i].outcome == Outcome::kFailed) {
                std::cerr << "  failed: " << share[i].input << ": ";
                for (std::size_t r = 0; r < results[i].reasons.size(); ++r) {
                    std::cerr << (r ? "; " : "") << results[i].reasons[r];
                }
                std::cerr << "\n";
            }
        }
    }
    // Notes say what was done to a file's samples (numbers that were none, a channel rule): they
    // stand with --quiet too.
    for (std::size_t i = 0; i < share.size(); ++i) {
        for (const std::string& note : results[i].notes) {
            std::cerr << (quiet ? "tessaloom-mix: note: " : "  note: ") << share[i].input << ": "
                      << note << "\n";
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
                std::cerr << "  left out: " << item.path << ": " << item.reason << "\n";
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
    if (const std::optional<int> refused = PlanBatch(options, bank, plan)) {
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
