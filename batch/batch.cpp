#include "batch/batch.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/refusals.h"
#include "fs/path_helpers.h"

namespace tessaloom {

std::size_t BatchList::add(const std::string& with, const std::string& input,
                           const std::string& output) {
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
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        if (!entries_[position].repeatOf) {
            items.push_back({entries_[position].input, entries_[position].output});
            positions.push_back(position);
        }
    }
    std::vector<Clash> clashes = FindClashes(items, alsoRead, places_);
    for (Clash& clash : clashes) {
        clash.item = positions[clash.item];
        if (clash.kind != Clash::Kind::kOverwritesAlsoRead) {
            clash.other = positions[clash.other];
        }
    }
    return clashes;
}

ItemRun RunItem(const BatchEntry& entry, const ItemMixing& how, const MixEvents& events,
                MixWorkspace* workspace) {
    ItemRun run;
    if (entry.repeatOf) {
        run.outcome = ItemRun::Outcome::kShared;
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
        const MixSourcePtr with =
            how.with ? how.with : checked.emplace_back(MixSource::Open(entry.with));
        const MixSourcePtr input = checked.emplace_back(MixSource::Open(entry.input));
        for (const MixSourcePtr& source : checked) {
            if (std::string problem = InputProblem(*source); !problem.empty()) {
                run.refusal = std::move(problem);
                return run;
            }
        }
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
        MixWorkspace& buffers = workspace ? *workspace : ownWorkspace;
        run.mix =
            how.pairMix
                ? how.pairMix->mix(*with, *input, entry.output, events, how.options, buffers)
                : MergeWaveSources(*with, *input, entry.output, events, how.options, &buffers);
    }
    run.outcome = run.mix.stopped   ? ItemRun::Outcome::kStopped
                  : run.mix.written ? ItemRun::Outcome::kWritten
                                    : ItemRun::Outcome::kFailed;
    return run;
}

void RunItems(const std::vector<BatchEntry>& entries, const ItemMixing& how, std::size_t workers,
              const WorkerEvents& events) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        MixWorkspace workspace;  // this worker's buffers, made once
        for (std::size_t i;
             !(events.stop && events.stop()) && (i = next.fetch_add(1)) < entries.size();) {
            const MixEvents mixEvents = events.eventsFor ? events.eventsFor(i) : MixEvents{};
            const ItemRun run = RunItem(entries[i], how, mixEvents, &workspace);
            if (events.done) {
                events.done(i, run);
            }
        }
    };

    // A thread that cannot be made (too many processes for the user) leaves the batch to the
    // ones that could; with none, this thread does the work itself.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::string problem;
    for (std::size_t t = 0; t < workers && !entries.empty(); ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error& failure) {
            problem = failure.code().message();
            break;
        }
    }
    if (events.started) {
        events.started(threads.size(), workers, problem);
    }
    if (threads.empty()) {
        worker();
    } else if (events.whileRunning) {
        events.whileRunning();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace tessaloom
