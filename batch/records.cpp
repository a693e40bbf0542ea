/*
 * Turns a batch's listings and its items' runs into records. Each listing's values are drawn from
 * the seed and the listing's key, and RecordRun folds each item's run into an ItemRecord.
 * CountRecords, ManifestText and SummaryJson then read the finished BatchRecords to make the
 * counts, the manifest and the summary, and WriteWhole puts either text on disk through
 * ReplacingOutput. SkipRuleProblem and RecordPlaceProblem are checks made before any mix. In
 * BatchRecords, `keys` and `results` are read at each index of `share` without a bounds check, so
 * they must be at least as long as `share`; `draws` and `bankRates` are bounds-checked.
 */
#include "batch/records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "batch/draws.h"
#include "batch/refusals.h"
#include "engine/convert.h"
#include "engine/mix_source.h"
#include "engine/mix_text.h"
#include "engine/replacing_output.h"
#include "fs/code_page.h"
#include "fs/path_helpers.h"

namespace tessaloom {

namespace stdfs = std::filesystem;

// A range counts as drawn only when its high exceeds its low. A range given as one value (for
// example 3 to 3) draws nothing, so a batch with only such ranges and no random pick or start
// gives false.
bool BatchDraws::any() const {
    bool drawn = pickRandom || withStartRandom;
    for (const RangedValue& range : ranges) {
        drawn = drawn || range.high > range.low;
    }
    return drawn;
}

// Both paths are normalized before the relative path is taken, so an output 'out/./a/b.wav' under
// the folder 'out/' gives the key 'a/b.wav'. On Windows the separators become '/', so the same
// listing has the same key, and therefore the same draws, on every system.
std::string ListingKey(const std::string& outDir, const std::string& output) {
    std::string key = FromPath(
        ToPath(output).lexically_normal().lexically_relative(ToPath(outDir).lexically_normal()));
#ifdef _WIN32
    std::replace(key.begin(), key.end(), '\\', '/');
#endif
    return key;
}

// `keys` is read at each index of `share` without a check, so the two must line up. Each value
// comes from its own stream, seeded only by the seed, the listing's key and the range's name. A
// listing's draws therefore do not depend on its position in the share.
std::vector<ListingDraw> DrawListings(std::uint64_t seed, const std::vector<std::string>& keys,
                                      const std::vector<BatchEntry>& share, const BatchDraws& draws,
                                      const std::vector<std::uint64_t>& bankFrames) {
    std::vector<ListingDraw> listings;
    listings.reserve(share.size());
    for (std::size_t i = 0; i < share.size(); ++i) {
        ListingDraw draw;
        for (const RangedValue& range : draws.ranges) {
            SplitMix64 generator = DrawStream(seed, keys[i], range.name);
            draw.values.push_back(DrawBetween(generator, range.low, range.high));
        }
        if (draws.withStartRandom) {
            const std::size_t bank = share[i].bankIndex;
            // A bank index past the end of `bankFrames`, or a bank file of zero frames, gives a
            // start of 0 instead of a draw below zero frames.
            const std::uint64_t frames = bank < bankFrames.size() ? bankFrames[bank] : 0;
            SplitMix64 generator = DrawStream(seed, keys[i], "with-start");
            draw.start = frames > 0 ? DrawBelow(generator, frames) : 0;
        }
        listings.push_back(std::move(draw));
    }
    return listings;
}

std::optional<std::string> SkipRuleProblem(bool skipExisting, const BatchDraws& draws,
                                           bool seeded) {
    // All three conditions must hold to refuse: a batch that draws nothing, or that does not skip,
    // needs no seed.
    if (skipExisting && draws.any() && !seeded) {
        return "--skip-existing with values drawn for each input needs --seed: without it the "
               "inputs mixed now would draw other values than those that made the results left "
               "as they are, and the records would mix the two";
    }
    return std::nullopt;
}

std::optional<std::string> RecordPlaceProblem(const std::string& path, const std::string& outDir,
                                              const char* what) {
    if (path.empty() || path == "-") {
        return std::nullopt;
    }
    // The output folder, and the folders below it that results go to, are made as the batch
    // runs: a record may go there.
    std::error_code error;
    // Both paths are made absolute and normalized, so a relative record path and a relative output
    // folder can be compared. For outDir 'out', a manifest 'out/logs/m.json' gives `below` =
    // 'logs', which counts as inside. '../m.json' gives a path starting with '..', which counts as
    // outside. A folder equal to the output folder gives '.', which counts as inside.
    const stdfs::path folder =
        stdfs::absolute(ToPath(path), error).parent_path().lexically_normal();
    const stdfs::path outFolder = stdfs::absolute(ToPath(outDir), error).lexically_normal();
    const stdfs::path below = folder.lexically_relative(outFolder);
    const bool inOutFolder =
        !error && !below.empty() && *below.begin() != ".." && !below.is_absolute();
    // A record outside the output folder needs its folder to exist already, since the batch makes
    // folders only below the output folder.
    if (std::string problem = OutputProblem(path, !inOutFolder, what); !problem.empty()) {
        return problem;
    }
    return std::nullopt;
}

// Inputs refused before any mix count among the failures. kPending and kInterrupted both fall to
// notMixed. readFailed is set when any left-out path was a failed read, rather than a name or link
// the walk skipped.
BatchCounts CountRecords(const BatchRecords& records) {
    BatchCounts counts;
    counts.failed = records.refused.size();
    for (const ItemRecord& result : records.results) {
        switch (result.outcome) {
            case ItemRecord::Outcome::kMixed:
                ++counts.mixed;
                counts.bytes += result.outputBytes;
                break;
            case ItemRecord::Outcome::kFailed:
                ++counts.failed;
                break;
            case ItemRecord::Outcome::kSkipped:
                ++counts.skipped;
                break;
            default:
                ++counts.notMixed;
                break;
        }
    }
    for (const LeftOutPath& item : records.leftOut) {
        counts.readFailed = counts.readFailed || item.failure;
    }
    return counts;
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
            ++i;
            continue;
        }
        if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
            ++i;
            continue;
        }
        if (byte < 0x80) {
            json += static_cast<char>(byte);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence goes out as it is; a byte that starts none (a name in another
        // encoding) becomes U+FFFD, so that the text stays JSON.
        const std::size_t from = i;
        // When a sequence decodes, the bytes from `from` up to the advanced `i` are copied
        // unchanged, so valid UTF-8 is never escaped.
        if (DecodeNext(text, i)) {
            json.append(text.substr(from, i - from));
        } else {
            json += "\\ufffd";
        }
    }
    return json + "\"";
}

bool IsCsvName(const std::string& path) {
    // Only the path's characters are lowered, compared against the lowercase '.csv', so
    // 'Report.CSV' matches. A path shorter than four characters never matches.
    return path.size() >= 4 && std::equal(path.end() - 4, path.end(), ".csv", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

namespace {

// Texts one after the other, "; " between them.
std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        joined += (k ? "; " : "") + texts[k];
    }
    return joined;
}

// One value of a manifest record: text, a number, or nothing (JSON null, an empty CSV field).
struct ManifestValue {
    // An empty optional writes JSON null, or an empty CSV field.
    std::optional<std::string> text;
    bool string = false;  // quoted in JSON
};

ManifestValue TextValue(const std::string& text) {
    return {text, true};
}

// The shortest text that reads back as the same number, on every system (std::to_chars).
ManifestValue NumberValue(double value) {
    // std::to_chars with no format gives the shortest text that reads back exactly, for example
    // 0.1 gives '0.1' and 3.0 gives '3'.
    char text[40];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return {std::string(text, end.ptr), false};
}

ManifestValue WholeValue(std::uint64_t value) {
    return {std::to_string(value), false};
}

// The result's length: as the mix told it, or as the result's header says (the word mix, a
// result left as it was).
std::optional<std::pair<std::uint64_t, int>> ResultLength(const BatchEntry& job,
                                                          const ItemRecord& result) {
    // A mix that reported a rate supplies its own frame count. Otherwise, for example for a result
    // skipped as up to date, the written file is opened and its header read. When neither the
    // header nor a converter gives a rate, the length is none and both length fields stay null.
    if (result.sampleRate > 0) {
        return std::pair(result.frames, result.sampleRate);
    }
    const MixSourcePtr written = MixSource::Open(job.output);
    const SoundLayout& layout = written->info().layout;
    if (written->isOpen() && layout.hasData && layout.sampleRate > 0) {
        return std::pair(layout.frames, layout.sampleRate);
    }
#ifdef TESSALOOM_CONVERT
    // Another container, as libsndfile reads it.
    if (const SoundInfo info = InspectSound(*written); info.readable && info.sampleRate > 0) {
        return std::pair(static_cast<std::uint64_t>(std::max<std::int64_t>(0, info.frames)),
                         info.sampleRate);
    }
#endif
    return std::nullopt;
}

}  // namespace

std::string ManifestText(const BatchRecords& records, bool csv) {
    const std::vector<RangedValue>& ranges = records.drawn.ranges;
    // The fields, in order; a ranged option (kRangedOptions in cli/convert_flags.cpp: the level,
    // the time, and so on) adds its own after "seed".
    std::vector<std::string> names = {"key", "input", "output", "with", "seed"};
    for (const RangedValue& range : ranges) {
        names.push_back(range.field);
    }
    for (const char* name :
         {"start_frame", "start_seconds", "frames", "seconds", "clipped", "gain_with_applied_db",
          "gain_input_applied_db", "at_frame", "status", "cause", "notes"}) {
        names.push_back(name);
    }
    // Gives a field's position by name. It is used to fill the records of refused inputs, which
    // set only a few fields and leave the rest null.
    auto field = [&names](std::string_view name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    };
    std::vector<std::vector<ManifestValue>> lines;
    // Indices are sorted by key, not the records themselves, so that share, results and draws stay
    // aligned at each index i.
    std::vector<std::size_t> order(records.share.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return records.keys[a] < records.keys[b]; });
    const std::vector<ListingDraw>& draws = records.draws;
    // The seed of a batch that draws or was given one; none for a batch that draws nothing.
    const ManifestValue seed = records.seed ? WholeValue(*records.seed) : ManifestValue{};
    for (const std::size_t i : order) {
        const BatchEntry& job = records.share[i];
        const ItemRecord& result = records.results[i];
        std::vector<ManifestValue> record = {TextValue(records.keys[i]), TextValue(job.input),
                                             TextValue(job.output), TextValue(job.with), seed};
        // A value the mix did not apply is recorded as none: an SNR that could not be met
        // (its note says why and at what levels the inputs were mixed instead).
        const std::optional<MixResult>& mix = result.mix;
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            // A drawn SNR is left out when the mix missed the level or applied no SNR gain. A
            // skipped result has no mix, so its drawn SNR is still recorded.
            const bool notApplied = ranges[k].name == "snr" && mix &&
                                    (mix->snrMiss != LevelMiss::kNone || !mix->snrGain);
            record.push_back(i < draws.size() && k < draws[i].values.size() && !notApplied
                                 ? NumberValue(draws[i].values[k])
                                 : ManifestValue{});
        }
        // start_seconds is the drawn frame over its bank file's rate, for example frame 96000 at
        // 48000 Hz gives 2. With no known rate, start_frame is still given and start_seconds stays
        // null.
        const bool started = i < draws.size() && draws[i].start.has_value();
        const std::uint64_t start = started ? draws[i].start.value() : 0;
        record.push_back(started ? WholeValue(start) : ManifestValue{});
        const int rate =
            job.bankIndex < records.bankRates.size() ? records.bankRates[job.bankIndex] : 0;
        record.push_back(started && rate > 0 ? NumberValue(static_cast<double>(start) / rate)
                                             : ManifestValue{});
        // Only a result that stands on disk (mixed now, or skipped) has its length looked up. A
        // failed or stopped result gets null frames and seconds.
        const bool stands = result.outcome == ItemRecord::Outcome::kMixed ||
                            result.outcome == ItemRecord::Outcome::kSkipped;
        const auto length = stands ? ResultLength(job, result) : std::nullopt;
        record.push_back(length ? WholeValue(length->first) : ManifestValue{});
        // Seconds are frames over rate, for example 22050 frames at 44100 Hz gives 0.5.
        record.push_back(length ? NumberValue(static_cast<double>(length->first) / length->second)
                                : ManifestValue{});
        record.push_back(result.outcome == ItemRecord::Outcome::kMixed ? WholeValue(result.clipped)
                                                                       : ManifestValue{});
        // The levels and the placement the mix applied: only for a result this run mixed.
        for (int k = 0; k < 2; ++k) {
            record.push_back(mix && mix->gain[k] > 0 ? NumberValue(20.0 * std::log10(mix->gain[k]))
                                                     : ManifestValue{});
        }
        record.push_back(mix && mix->placed ? NumberValue(static_cast<double>(mix->placedAt))
                                            : ManifestValue{});
        const std::string cause = Joined(result.reasons);
        // kPending leaves the default 'not mixed'.
        const char* status = "not mixed";
        switch (result.outcome) {
            case ItemRecord::Outcome::kMixed:
                status = "written";
                break;
            case ItemRecord::Outcome::kFailed:
                status = "failed";
                break;
            case ItemRecord::Outcome::kSkipped:
                status = "skipped";
                break;
            case ItemRecord::Outcome::kInterrupted:
                status = "stopped";
                break;
            case ItemRecord::Outcome::kPending:
                break;
        }
        record.push_back(TextValue(status));
        // A cause is written only for a failure; other outcomes keep their reasons out of the
        // manifest.
        record.push_back(result.outcome == ItemRecord::Outcome::kFailed ? TextValue(cause)
                                                                        : ManifestValue{});
        const std::string notes = Joined(result.notes);
        record.push_back(notes.empty() ? ManifestValue{} : TextValue(notes));
        lines.push_back(std::move(record));
    }
    // The refused inputs are copied and sorted by input, then by reason. They follow all keyed
    // records and fill only input, seed, status and cause.
    std::vector<std::pair<std::string, std::string>> refused = records.refused;
    std::sort(refused.begin(), refused.end());
    for (const auto& [input, reason] : refused) {
        std::vector<ManifestValue> record(names.size());
        record[field("input")] = TextValue(input);
        record[field("seed")] = seed;
        record[field("status")] = TextValue("failed");
        record[field("cause")] = TextValue(reason);
        lines.push_back(std::move(record));
    }

    // A CSV field (RFC 4180): quoted, with its quotes doubled, where it holds a comma, a quote
    // or a line end.
    auto csvField = [](const std::string& text) {
        // A field without those characters goes out bare. 'a,b' becomes "a,b" in quotes, and say
        // "hi" becomes "say ""hi""" in quotes.
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            return text;
        }
        std::string quoted = "\"";
        for (const char c : text) {
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        return quoted + "\"";
    };
    std::string text;
    // Only CSV gets a header line; in JSON Lines each record carries its own field names.
    if (csv) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            text += (k ? "," : "") + names[k];
        }
        text += "\r\n";
    }
    for (const std::vector<ManifestValue>& record : lines) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const ManifestValue& value = record[k];
            if (csv) {
                text += (k ? "," : "") + (value.text ? csvField(*value.text) : std::string());
            } else {
                // Each JSON record is one object whose keys follow `names`. A number goes out bare
                // as to_chars or to_string gave it, a text through JsonString, and none as null.
                text += (k ? ",\"" : "{\"") + names[k] + "\":" +
                        (!value.text    ? std::string("null")
                         : value.string ? JsonString(*value.text)
                                        : *value.text);
            }
        }
        // CSV lines end in CR LF as RFC 4180 asks; JSON Lines end in a bare line feed.
        text += csv ? "\r\n" : "}\n";
    }
    return text;
}

std::string SummaryJson(const BatchRecords& records) {
    const BatchCounts counts = CountRecords(records);
    char seconds[32];
    // The time is printed with three decimals, for example 12.3456 seconds as 12.346.
    std::snprintf(seconds, sizeof seconds, "%.3f", records.seconds);
    // Samples clipped at full scale, in all and in how many results.
    std::uint64_t clipped = 0;
    std::size_t clippedFiles = 0;
    for (const ItemRecord& result : records.results) {
        clipped += result.clipped;
        clippedFiles += result.clipped > 0;
    }
    std::string json = "{\"mixed\":" + std::to_string(counts.mixed) +
                       ",\"failed\":" + std::to_string(counts.failed) +
                       ",\"skipped\":" + std::to_string(counts.skipped) +
                       ",\"not_mixed\":" + std::to_string(counts.notMixed) +
                       ",\"bytes\":" + std::to_string(counts.bytes) + ",\"seconds\":" + seconds +
                       ",\"clipped_samples\":" + std::to_string(clipped) +
                       ",\"clipped_files\":" + std::to_string(clippedFiles) +
                       ",\"interrupted\":" + (records.interrupted ? "true" : "false") +
                       // The seed of a batch that draws, or was given one.
                       (records.seed ? ",\"seed\":" + std::to_string(*records.seed) : "") +
                       ",\"failures\":[";
    bool first = true;
    auto failure = [&](const std::string& file, const std::string& cause) {
        json += std::string(first ? "" : ",") + "{\"file\":" + JsonString(file) +
                ",\"cause\":" + JsonString(cause) + "}";
        first = false;
    };
    // Refused inputs come first, then failed results in share order, unsorted unlike the manifest.
    for (const auto& [input, reason] : records.refused) {
        failure(input, reason);
    }
    for (std::size_t i = 0; i < records.share.size(); ++i) {
        if (records.results[i].outcome == ItemRecord::Outcome::kFailed) {
            const std::string cause = Joined(records.results[i].reasons);
            failure(records.share[i].input, cause);
        }
    }
    json += "],\"left_out\":[";
    // Each left-out path keeps its failure flag, so a consumer can tell a failed read from a name
    // or link the walk skipped.
    for (std::size_t i = 0; i < records.leftOut.size(); ++i) {
        json += std::string(i ? "," : "") + "{\"path\":" + JsonString(records.leftOut[i].path) +
                ",\"reason\":" + JsonString(records.leftOut[i].reason) +
                ",\"failure\":" + (records.leftOut[i].failure ? "true" : "false") + "}";
    }
    return json + "]}\n";
}

std::string WriteWhole(const std::string& path, const std::string& text, bool sync,
                       const char* what) {
    ReplacingOutput output;
    // Each step runs only when the one before succeeded, so a failed create or write never reaches
    // commit, and the first error is the one reported.
    std::error_code error = output.create(path);
    if (!error) {
        error = output.write(std::as_bytes(std::span(text.data(), text.size())));
    }
    if (!error) {
        error = output.commit(sync ? OutputSync::kEvery : OutputSync::kReplaced);
    }
    return error ? "cannot write the " + std::string(what) + " '" + path + "': " + error.message()
                 : std::string();
}

void RecordRun(const ItemRun& run, const BatchEntry& entry, bool verbose, ItemRecord& record) {
    using Outcome = ItemRecord::Outcome;
    // The cases are tried in order. A skip wins over everything, then a refusal, then a stop. Only
    // a written mix with no failures and no reasons already in the record counts as mixed;
    // anything else fails.
    if (run.outcome == ItemRun::Outcome::kSkipped) {
        record.outcome = Outcome::kSkipped;
    } else if (!run.refusal.empty()) {
        // An input that cannot be mixed fails here, and nothing is written for it.
        record.outcome = Outcome::kFailed;
        record.reasons.push_back(run.refusal);
    } else if (run.mix.stopped) {
        record.outcome = Outcome::kInterrupted;
    } else if (run.mix.written && run.mix.failures == 0 && record.reasons.empty()) {
        record.outcome = Outcome::kMixed;
        record.outputBytes = run.mix.bytes;
        // Zero is taken as a size the mix did not tell, and the file's size on disk is read
        // instead.
        if (!record.outputBytes) {  // a mix that does not tell
            std::error_code sizeError;
            record.outputBytes = std::filesystem::file_size(ToPath(entry.output), sizeError);
        }
        // k 0 is the file mixed in and k 1 the input, matching the order of nonFinite and
        // plainChannelRule.
        for (int k = 0; k < 2; ++k) {
            const std::string& path = k == 0 ? entry.with : entry.input;
            if (run.mix.nonFinite[k] > 0) {
                record.notes.push_back(mix_text::NonFiniteSamples(path, run.mix.nonFinite[k]));
            }
            if (run.mix.plainChannelRule[k]) {
                record.notes.push_back(mix_text::PlainChannelRule(path));
            }
        }
        if (run.mix.clipped > 0) {
            record.notes.push_back(mix_text::ClippedSamples(run.mix.clipped));
        }
        record.clipped = run.mix.clipped;
        record.frames = run.mix.frames;
        record.sampleRate = run.mix.sampleRate;
        // The whole MixResult is kept so the manifest can record the applied gains, the placement
        // and an SNR miss.
        record.mix = run.mix;
        for (LevelMiss miss : {run.mix.snrMiss, run.mix.loudnessMiss}) {
            if (miss != LevelMiss::kNone) {
                record.notes.push_back(
                    mix_text::LevelNotApplied(miss, entry.with, entry.input, run.mix.gain));
            }
        }
        if (verbose) {
            record.notes.push_back("gains applied: " +
                                   mix_text::GainsApplied(entry.with, entry.input, run.mix.gain));
        }
    } else {
        record.outcome = Outcome::kFailed;
        // A generic reason is added only when no event gave one, so a failure from this branch is
        // never left without a cause.
        if (record.reasons.empty()) {
            record.reasons.push_back("the result was not written");
        }
    }
}

}  // namespace tessaloom
