/*
 * Keeps the batch's entries (the file mixed in, the input and the output) and marks each entry
 * whose three keys match an earlier entry's as a repeat of it. Clashes are found among the entries
 * that are not repeats. RunItem and RunItems pass each entry through RunItemUncommitted, which
 * skips repeats and up-to-date results, can check the inputs, and then mixes. A mix left finished
 * is committed through CommitFinishedMixes: alone in RunItem, and in RunItems in groups that the
 * worker threads share. Only then is its outcome set and reported.
 */
#include "batch/batch.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/refusals.h"
#include "fs/path_helpers.h"

namespace tessaloom {

std::size_t BatchList::add(const std::string& with, const std::string& input,
                           const std::string& output) {
    // Each position is an index into entries_. try_emplace keeps the first position for a key
    // triple, so adding the same three paths at 0 and again at 3 marks entry 3 as a repeat of 0.
    const std::size_t position = entries_.size();
    BatchEntry entry{with, input, output, std::nullopt};
    const auto [first, isFirst] = firstOf_.try_emplace(
        {places_.key(with), places_.key(input), places_.key(output)}, position);
    if (!isFirst) {
        entry.repeatOf = first->second;
    }
    entries_.push_back(std::move(entry));
    return position;
}

std::size_t BatchList::addToFolder(const std::string& with, const std::string& input,
                                   const std::string& outFolder) {
    return add(with, input, BatchOutputPath(outFolder, input));
}

std::vector<BatchEntry> BatchList::mixed() const {
    std::vector<BatchEntry> entries;
    for (const BatchEntry& entry : entries_) {
        if (!entry.repeatOf) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<Clash> BatchList::clashes(const std::vector<std::string>& alsoRead) {
    std::vector<BatchItem> items;
    std::vector<std::size_t> positions;
    // positions maps each item's index back to its entry: when entry 1 is a repeat, items 0 and 1
    // are entries 0 and 2.
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        if (!entries_[position].repeatOf) {
            items.push_back({entries_[position].input, entries_[position].output});
            positions.push_back(position);
        }
    }
    std::vector<Clash> clashes = FindClashes(items, alsoRead, places_);
    for (Clash& clash : clashes) {
        clash.item = positions[clash.item];
        // Every other kind's other is an item index and is mapped to its entry as well; for this
        // kind it is left as FindClashes gave it.
        if (clash.kind != Clash::Kind::kOverwritesAlsoRead) {
            clash.other = positions[clash.other];
        }
    }
    return clashes;
}

std::optional<std::string> BatchOutputBelow(const std::string& outFolder, const std::string& base,
                                            const std::string& input) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    const stdfs::path top = stdfs::absolute(ToPath(base), error).lexically_normal();
    const stdfs::path file = stdfs::absolute(ToPath(input), error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    // With base /music and input /music/a/x.wav, below is a/x.wav, and outFolder /out gives
    // /out/a/x.wav. An input equal to base gives ".", one outside base starts with "..", and paths
    // with no common root give an empty path; each of these, like an input without a file name,
    // gives no output.
    const stdfs::path below = file.lexically_relative(top);
    if (below.empty() || below == "." || *below.begin() == ".." || !file.has_filename()) {
        return std::nullopt;
    }
    return FromPath((ToPath(outFolder) / below).lexically_normal());
}

bool ResultIsUpToDate(const BatchEntry& entry) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    if (!stdfs::is_regular_file(ToPath(entry.output), error)) {
        return false;
    }
    const auto written = stdfs::last_write_time(ToPath(entry.output), error);
    if (error) {
        return false;
    }
    for (const std::string& input : {entry.with, entry.input}) {
        const auto changed = stdfs::last_write_time(ToPath(input), error);
        // The output must be strictly newer than both the file mixed in and the input. An equal
        // write time, or any error, counts as stale.
        if (error || !(written > changed)) {
            return false;
        }
    }
    return true;
}

namespace {

ItemRun::Outcome OutcomeOf(const MixResult& mix) {
    // stopped is tested first, so it wins over written.
    return mix.stopped   ? ItemRun::Outcome::kStopped
           : mix.written ? ItemRun::Outcome::kWritten
                         : ItemRun::Outcome::kFailed;
}

// RunItem, leaving a grouped result finished (run.mix.finished) for its group.
ItemRun RunItemUncommitted(const BatchEntry& entry, const ItemMixing& how, const MixEvents& events,
                           MixWorkspace* workspace) {
    ItemRun run;
    // A repeat is not mixed; its result is the one its first entry produces.
    if (entry.repeatOf) {
        run.outcome = ItemRun::Outcome::kShared;
        return run;
    }
    if (how.skipUpToDate && ResultIsUpToDate(entry)) {
        run.outcome = ItemRun::Outcome::kSkipped;
        return run;
    }
    if (!how.checkInputs) {
        if (how.beforeMix) {
            how.beforeMix(FromPath(ToPath(entry.output).parent_path()));
        }
        run.mix = how.byPaths(entry.with, entry.input, entry.output, events);
    } else {
        // Each input is opened and inspected once, and mixed exactly as inspected; the file
        // mixed in, when the caller opened it, was checked there.
        std::vector<MixSourcePtr> checked;
        // The file mixed in comes from the bank at the entry's index when a bank is given, or else
        // from the caller's open source. Only when neither exists is it opened here and placed in
        // checked, so it is inspected like the input.
        const MixSourcePtr with = !how.bank.empty() ? how.bank.at(entry.bankIndex)
                                  : how.with        ? how.with
                                             : checked.emplace_back(MixSource::Open(entry.with));
        const MixSourcePtr input = checked.emplace_back(MixSource::Open(entry.input));
        // The first problem found, with the file mixed in checked before the input, becomes the
        // refusal, and nothing is mixed.
        for (const MixSourcePtr& source : checked) {
            if (std::string problem = InputProblem(*source); !problem.empty()) {
                run.refusal = std::move(problem);
                return run;
            }
        }
        // The pair check runs only for MergeWaveSources; a pairMix does the mix without it.
        if (!how.pairMix) {
            if (std::string problem = PairProblem(*with, *input); !problem.empty()) {
                run.refusal = std::move(problem);
                return run;
            }
        }
        if (how.beforeMix) {
            how.beforeMix(FromPath(ToPath(entry.output).parent_path()));
        }
        MixWorkspace ownWorkspace;
        // A worker's own buffers are used when given, so they are reused from item to item.
        MixWorkspace& buffers = workspace ? *workspace : ownWorkspace;
        run.mix =
            how.pairMix
                ? how.pairMix->mix(entry, *with, *input, entry.output, events, how.options, buffers)
                : MergeWaveSources(*with, *input, entry.output, events, how.options, &buffers);
    }
    run.outcome = OutcomeOf(run.mix);
    return run;
}

// Grouped results (OutputSync::kGrouped, kReplacedGrouped) are committed in groups of this many
// files, or of this many bytes, whichever comes first: one sync of the file system per group rather
// than one per file, while a long batch still puts its results in place as it goes.
constexpr std::size_t kGroupFiles = 64;
// 256 << 20 is 268,435,456 bytes, or 256 MiB.
constexpr std::uint64_t kGroupBytes = std::uint64_t{256} << 20;

// An item whose result waits for its group's commit.
struct WaitingItem {
    std::size_t position;
    ItemRun run;
    // The item holds its own output and events because the FinishedMix entries built in
    // CommitGroup point at them after the worker has moved on.
    std::string output;
    MixEvents events;
};

// Commits the results of `group` as one (CommitFinishedMixes), then tells each item's run.
void CommitGroup(std::vector<WaitingItem>& group, const WorkerEvents& events) {
    std::vector<FinishedMix> mixes;
    mixes.reserve(group.size());
    for (WaitingItem& item : group) {
        mixes.push_back({&item.run.mix, &item.output, &item.events});
    }
    CommitFinishedMixes(mixes);
    // Outcomes are set only after the commit, from what it left in each mix. done runs in the
    // order items joined the group, on the committing worker's thread.
    for (WaitingItem& item : group) {
        item.run.outcome = OutcomeOf(item.run.mix);
        if (events.done) {
            events.done(item.position, item.run);
        }
    }
}

}  // namespace

ItemRun RunItem(const BatchEntry& entry, const ItemMixing& how, const MixEvents& events,
                MixWorkspace* workspace) {
    ItemRun run = RunItemUncommitted(entry, how, events, workspace);
    if (run.mix.finished) {
        CommitFinishedMixes({{&run.mix, &entry.output, &events}});
        run.outcome = OutcomeOf(run.mix);
    }
    return run;
}

void RunItems(const std::vector<BatchEntry>& entries, const ItemMixing& how, std::size_t workers,
              const WorkerEvents& events) {
    std::atomic<std::size_t> next{0};
    // The results waiting for their group's commit (a grouped OutputSync), and the workers still
    // running: the last one to stop commits what waits.
    std::mutex groupMutex;
    std::vector<WaitingItem> group;
    std::uint64_t groupBytes = 0;
    std::size_t running = 0;
    auto worker = [&] {
        MixWorkspace workspace;  // this worker's buffers, made once
        // The stop test comes before an index is taken, so a stop leaves the remaining entries
        // untaken. fetch_add hands each index to exactly one worker.
        for (std::size_t i;
             !(events.stop && events.stop()) && (i = next.fetch_add(1)) < entries.size();) {
            MixEvents mixEvents = events.eventsFor ? events.eventsFor(i) : MixEvents{};
            ItemRun run = RunItemUncommitted(entries[i], how, mixEvents, &workspace);
            // An item with nothing to commit is reported at once. done is called from worker
            // threads, outside any lock.
            if (!run.mix.finished) {
                if (events.done) {
                    events.done(i, run);
                }
                continue;
            }
            std::vector<WaitingItem> full;
            {
                std::lock_guard lock(groupMutex);
                groupBytes += run.mix.bytes;
                group.push_back({i, std::move(run), entries[i].output, std::move(mixEvents)});
                // Whichever limit comes first closes the group: the 64th file, or an item that
                // brings the total to 256 MiB. The group is swapped out under the lock and
                // committed outside it, so other workers keep adding.
                if (group.size() >= kGroupFiles || groupBytes >= kGroupBytes) {
                    full.swap(group);
                    groupBytes = 0;
                }
            }
            if (!full.empty()) {
                CommitGroup(full, events);
            }
        }
        std::vector<WaitingItem> rest;
        {
            std::lock_guard lock(groupMutex);
            // Only the last worker to stop takes what is left, so nothing waits uncommitted once
            // the threads are joined.
            if (--running == 0) {
                rest.swap(group);
            }
        }
        if (!rest.empty()) {
            CommitGroup(rest, events);
        }
    };

    // A thread that cannot be made (too many processes for the user) leaves the batch to the
    // ones that could; with none, this thread does the work itself.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::string problem;
    for (std::size_t t = 0; t < workers && !entries.empty(); ++t) {
        try {
            {
                // A thread is counted before it is made, so a worker that finishes early cannot
                // see zero and commit the leftover group while others have yet to start.
                std::lock_guard lock(groupMutex);
                ++running;
            }
            threads.emplace_back(worker);
        } catch (const std::system_error& failure) {
            {
                std::lock_guard lock(groupMutex);
                --running;
            }
            problem = failure.code().message();
            break;
        }
    }
    if (events.started) {
        events.started(threads.size(), workers, problem);
    }
    if (threads.empty()) {
        // Here no thread was made, because none were requested, none could be made, or there are
        // no entries. This thread then runs the worker itself as the one running, and with no
        // entries it returns at once.
        running = 1;
        worker();
    } else if (events.whileRunning) {
        events.whileRunning();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace tessaloom
