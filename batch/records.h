// What a batch draws for its listings and what it records of each result, below both front ends:
// the values drawn from the seed, the record of each item as its mix returned it, and the two
// texts made of the records, the manifest (one record per input, JSON Lines or CSV) and the
// JSON summary, both written whole or not at all.
//
// A record says what the mix did, never what was only asked for: a level rule that was not met
// is recorded as none, with its cause and the levels used instead; the gains and the placement
// are the mix's own; a result this run did not mix (skipped as up to date) carries the values
// drawn for it from the seed, which made it, and none of what only a mix can tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "engine/mix_types.h"

namespace tessaloom {

// A value each input of a batch is given, drawn uniformly from `low` to `high` (DrawBetween), or
// the one value given (both equal).
struct RangedValue {
    std::string name;   // the option, without its dashes: "gain-with"
    std::string field;  // its field in the manifest: "gain_with_db"
    double low = 0;
    double high = 0;
};

// What one listing of a batch was given: the values of the batch's ranges, in their order, and
// where the file mixed in starts (a drawn start).
struct ListingDraw {
    std::vector<double> values;
    std::optional<std::uint64_t> start;  // a frame of the file mixed in, in its own rate
};

// What a batch draws for each listing.
struct BatchDraws {
    std::vector<RangedValue> ranges;  // the values given or drawn for each input
    bool pickRandom = false;          // a file of the bank drawn for each input
    bool withStartRandom = false;     // the file mixed in starts at a frame drawn per input
    // True when anything is drawn (a file of the bank, a value of a range, a start).
    bool any() const;
};

// The key of a listing whose result goes to `output`: that path below the output folder, with
// '/' between names on every system. Unique to the listing, and the same whatever the order of
// the inputs or the shard; each listing's draws come from it and the seed.
std::string ListingKey(const std::string& outDir, const std::string& output);

// What each listing is given: each ranged value drawn from the seed and its key (DrawStream),
// and, with a drawn start, a frame below its bank file's length (`bankFrames[entry.bankIndex]`).
std::vector<ListingDraw> DrawListings(std::uint64_t seed, const std::vector<std::string>& keys,
                                      const std::vector<BatchEntry>& share, const BatchDraws& draws,
                                      const std::vector<std::uint64_t>& bankFrames);

// Why a batch cannot leave its up-to-date results alone (`skipExisting`) as asked: one that draws
// must be given its seed, or the inputs mixed now would draw other values than those that made
// the results left alone. Nothing when it can.
std::optional<std::string> SkipRuleProblem(bool skipExisting, const BatchDraws& draws, bool seeded);

// Why the record `path` ("manifest", "summary": `what`) cannot be written where it is asked for,
// found before anything is mixed (OutputProblem); a folder that does not exist yet is fine when
// it is the output folder `outDir` or below it, where the batch makes folders. Nothing for "-"
// or no path.
std::optional<std::string> RecordPlaceProblem(const std::string& path, const std::string& outDir,
                                              const char* what);

// What a batch's gathering of inputs left out, with the reason.
struct LeftOutPath {
    std::string path;
    std::string reason;
    bool failure = false;  // a read that failed, as opposed to a name or a link the walk skips
};

// The record of one item of a batch, as its run left it.
struct ItemRecord {
    enum class Outcome { kPending, kMixed, kFailed, kInterrupted, kSkipped };
    Outcome outcome = Outcome::kPending;
    std::vector<std::string> reasons;  // why it failed
    std::vector<std::string> notes;    // what a mix that wrote its result found on the way
    std::uintmax_t outputBytes = 0;
    // The result's length and the samples the mix clipped.
    std::uint64_t frames = 0;
    int sampleRate = 0;
    std::uint64_t clipped = 0;
    // What the mix applied (its record), when this run mixed the result.
    std::optional<MixResult> mix;
};

// Completes `record` (the reasons the mix's events gave already in it) with what `run` of
// `entry` did: its outcome, the result's size and length, the notes on its samples and on a
// level rule not applied, and with `verbose` the gains applied.
void RecordRun(const ItemRun& run, const BatchEntry& entry, bool verbose, ItemRecord& record);

// Everything the records of a batch are made of.
struct BatchRecords {
    std::vector<BatchEntry> share;  // this run's listings
    std::vector<std::string> keys;  // each listing's key (ListingKey)
    std::vector<ItemRecord> results;
    std::vector<ListingDraw> draws;  // each listing's draws
    BatchDraws drawn;
    // The seed of a batch that draws or was given one.
    std::optional<std::uint64_t> seed;
    std::vector<int> bankRates;  // each bank file's rate, for a drawn start in seconds
    // Inputs that failed before any mix, with the reason, and what the gathering left out.
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<LeftOutPath> leftOut;
    double seconds = 0;
    bool interrupted = false;
};

// The counts of a batch's records.
struct BatchCounts {
    std::size_t mixed = 0;
    std::size_t failed = 0;  // the refused included
    std::size_t skipped = 0;
    std::size_t notMixed = 0;
    std::uintmax_t bytes = 0;  // of the results mixed
    bool readFailed = false;   // the gathering could not read something
};
BatchCounts CountRecords(const BatchRecords& records);

// `text` as a JSON string, quotes included: '"' and '\' escaped, control characters as \u00XX,
// whole UTF-8 sequences kept and any other byte as U+FFFD, so that any name stays valid JSON.
std::string JsonString(std::string_view text);

// True for a manifest name that asks for CSV (ending in .csv, without regard to case).
bool IsCsvName(const std::string& path);

// The manifest: one record per listing (and per input refused before any mix), sorted by key
// (those without one, refused, last by input), so that runs with other numbers of workers,
// another order of the inputs or shards put together give the same records. As JSON Lines, or
// CSV (a header line first, RFC 4180 quoting).
std::string ManifestText(const BatchRecords& records, bool csv);

// The summary as one JSON object: the counts, the bytes written, the time, the samples clipped,
// the seed, every failure with its file and cause, and what the gathering left out.
std::string SummaryJson(const BatchRecords& records);

// Writes `text` to `path` whole, or not at all: into a temporary file beside it that takes its
// name once complete (ReplacingOutput), synced with `sync` (else only where it replaces a file).
// An error sentence naming the `what` ("manifest", "summary"), or empty text.
std::string WriteWhole(const std::string& path, const std::string& text, bool sync,
                       const char* what);

}  // namespace tessaloom
