// A batch, below both front ends (the batch window and tessaloom-mix): what it is (every listed
// input with the place its result goes, the listings that repeat an earlier one, the results
// that would destroy a file) and how one of its items runs (check, mix, report).
//
// An input listed more than once for the same result (the same file, in any spelling, mixed
// with the same file into the same output) is mixed once: its later listings share the first
// listing's result, are not mixed again and count as written when it was. Mixing it again would
// only replace a result with the same bytes, and two threads of a batch could write it at once.
//
// The front ends differ only where their users see a difference: the window reads its boxes
// anew for every row, hands every input to the engine as it is (the engine reports its own
// failures) and reports by step; tessaloom-mix opens the file mixed in once, checks every input
// before mixing it, mixes on several threads and prints a summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/merge_wave.h"
#include "fs/batch_plan.h"

namespace tessaloom {

// One listing of a batch.
struct BatchEntry {
    std::string with;    // the file mixed in (the first file of the mix)
    std::string input;   // the listed file (the second)
    std::string output;  // where the result goes
    // The earlier entry of the same mix, whose result this listing shares.
    std::optional<std::size_t> repeatOf;
    // Which of the files mixed in (ItemMixing::bank) `with` is, where there are several.
    std::size_t bankIndex = 0;
    // The front end's own number for this listing's settings (tessaloom-mix: its drawn
    // values), for its PairMix.
    std::size_t settings = 0;
};

// The listings of a batch, in order.
class BatchList {
  public:
    // Appends a listing whose result goes to `output`; returns its position. A listing of the
    // same mix as an earlier one (see above) is marked as that one's repeat.
    std::size_t add(const std::string& with, const std::string& input, const std::string& output);
    // Appends a listing whose result goes to `outFolder` under the input's file name
    // (BatchOutputPath).
    std::size_t addToFolder(const std::string& with, const std::string& input,
                            const std::string& outFolder);

    const std::vector<BatchEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    const BatchEntry& operator[](std::size_t position) const { return entries_[position]; }
    // The listings that are mixed (every one but the repeats), in order.
    std::vector<BatchEntry> mixed() const;

    // Every result of the listings mixed that would destroy something (FindClashes, with the
    // files of `alsoRead` read too), its positions those of entries(). A repeat adds none.
    std::vector<Clash> clashes(const std::vector<std::string>& alsoRead);

    // Where paths land, as the repeats and clashes were found.
    LandingPlaces& places() { return places_; }

  private:
    std::vector<BatchEntry> entries_;
    LandingPlaces places_;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> firstOf_;
};

// Where the result of `input` goes when inputs keep their path below the folder `base`: that path
// below `outFolder` ("base/a/x.wav" to "outFolder/a/x.wav"). Both paths are taken as written,
// made absolute and normalised, links not followed. Nothing when the input is not below `base`.
std::optional<std::string> BatchOutputBelow(const std::string& outFolder, const std::string& base,
                                            const std::string& input);

// True when the result of `entry` exists as a file and was written after both its inputs were
// last changed: a batch run again leaves it alone (tessaloom-mix --skip-existing).
bool ResultIsUpToDate(const BatchEntry& entry);

// A mix of each pair other than the engine's own choice (tessaloom-mix's converted mix at the
// levels and format its flags ask for). Called from several threads at once.
class PairMix {
  public:
    virtual ~PairMix() = default;
    // Mixes the listing `entry`: `with` and `input` are its files, opened and checked.
    virtual MixResult mix(const BatchEntry& entry, const MixSource& with, const MixSource& input,
                          const std::string& output, const MixEvents& events,
                          const MixOptions& options, MixWorkspace& workspace) = 0;
    // Lines that end the batch's summary (a mix that clipped, with its peak).
    virtual void summarise() {}
};

// The window's mix of one pair, by paths (MergeWave, or what a window is given instead).
using PathsMix = std::function<MixResult(const std::string&, const std::string&, const std::string&,
                                         const MixEvents&)>;

// How the items of a batch run.
struct ItemMixing {
    // Each input is opened and checked (InputProblem), and so is the pair unless pairMix mixes
    // it (PairProblem), before its mix: one that cannot be mixed is refused with the reason and
    // nothing is written for it. Without, each pair goes to
    // `byPaths` as it is listed, and the mix reports what it meets.
    bool checkInputs = false;
    // With checkInputs: the file mixed in, opened and checked once for the whole batch (null:
    // opened for each item).
    MixSourcePtr with;
    // With checkInputs: several files mixed in (a bank), each opened and checked once for the
    // whole batch; an entry takes bank[entry.bankIndex]. Empty: `with`.
    std::vector<MixSourcePtr> bank;
    MixOptions options;
    // With checkInputs: the mix of each pair; null mixes with MergeWaveSources.
    std::shared_ptr<PairMix> pairMix;
    // Without checkInputs: the mix of each pair by its paths.
    PathsMix byPaths = MergeWave;
    // A result newer than both its inputs (ResultIsUpToDate) is left alone: kSkipped.
    bool skipUpToDate = false;
    // Called before an output is written, with the folder it goes to (tessaloom-mix makes it).
    std::function<void(const std::string& folder)> beforeMix;
};

// What one item's run did.
struct ItemRun {
    enum class Outcome {
        kWritten,  // its result was written (also a mix that reported failures and wrote)
        kFailed,   // no result: refused by the check, or the mix wrote nothing
        kStopped,  // the mix was asked to stop
        kShared,   // a repeat: nothing was mixed; the earlier listing's result stands for it
        kSkipped,  // its result was already newer than both inputs (skipUpToDate)
    };
    Outcome outcome = Outcome::kFailed;
    std::string refusal;  // why the check refused the input (nothing was mixed)
    MixResult mix;        // what the mix did, when it ran
};

// Runs the item `entry`: a repeat is not mixed (kShared); otherwise the check, then the mix,
// reporting through `events`. `workspace` may be null (buffers are made for this item). A result
// left finished for a group (OutputSync::kGrouped, kReplacedGrouped) is committed at once, as
// a group of one.
ItemRun RunItem(const BatchEntry& entry, const ItemMixing& how, const MixEvents& events,
                MixWorkspace* workspace);

// The workers of a batch: `eventsFor(position)` is called on the worker that runs the item,
// before it runs, and `done(position, run)` once its result stands (or failed): on that worker,
// or, for a result left finished for a group, on the worker that commits the group.
struct WorkerEvents {
    std::function<MixEvents(std::size_t position)> eventsFor;
    std::function<void(std::size_t position, const ItemRun& run)> done;
    // Asked before each item is taken: true leaves the items not taken yet as they are.
    std::function<bool()> stop;
    // Once the workers are started: how many of the `wanted` started, and why the others
    // could not (empty when all did).
    std::function<void(std::size_t started, std::size_t wanted, const std::string& problem)>
        started;
    // On the calling thread while the workers run (when at least one thread started).
    std::function<void()> whileRunning;
};

// Runs `entries` on up to `workers` threads, each with a workspace of its own, taking the
// entries in order. When no thread can be made, the calling thread runs them. With
// OutputSync::kGrouped or kReplacedGrouped (how.options.sync) the results left finished are
// committed in groups of finished files
// (CommitFinishedMixes: one sync of the file system per group, then the renames); the last
// worker to stop commits the last group, also after a stop. Returns when every item taken has
// run and its result stands or failed.
void RunItems(const std::vector<BatchEntry>& entries, const ItemMixing& how, std::size_t workers,
              const WorkerEvents& events);

}  // namespace tessaloom
