#include "cli/convert_flags.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "batch/records.h"
#include "cli/console.h"
#include "cli/info.h"
#include "cli/modes.h"
#include "cli/numbers.h"
#include "engine/convert.h"
#include "engine/describe_format.h"
#include "engine/mix_text.h"
#include "engine/sound_libraries.h"

namespace tessaloom::cli {
namespace {

// The limits of a recipe's values are the engine's (engine/convert_options.h).
using recipe_limits::kLeastDb;
using recipe_limits::kLeastLufs;
using recipe_limits::kMostDb;
using recipe_limits::kMostLufs;
using recipe_limits::kMostSeconds;
using recipe_limits::kMostSnrDb;
constexpr unsigned long long kMostRate = recipe_limits::kMostRate;
constexpr unsigned long long kMostChannels = recipe_limits::kMostChannels;

double DbToFactor(double db) {
    return std::pow(10.0, db / 20.0);
}

// The options a batch gives each input a value of, one VALUE or drawn from LOW:HIGH: how each is
// named, where the flags hold it and where its value goes in the mix. A ranged option is one
// more row (and its flag a ValueRange read by RangeOf).
struct RangedOption {
    const char* name;   // without its dashes
    const char* field;  // its field in the manifest
    std::optional<ValueRange> ConvertFlags::*flag;
    void (*apply)(ConvertOptions& convert, double value);
};
const RangedOption kRangedOptions[] = {
    {"gain-with", "gain_with_db", &ConvertFlags::gainWithDb,
     [](ConvertOptions& convert, double db) { convert.gain[0] = DbToFactor(db); }},
    {"at", "at_seconds", &ConvertFlags::at,
     [](ConvertOptions& convert, double seconds) { convert.at = seconds; }},
    {"snr", "snr_db", &ConvertFlags::snrDb,
     [](ConvertOptions& convert, double db) { convert.snr = db; }},
};

using mix_text::Decibels;

// The mix the flags ask for, or a usage problem: the level and length flags of the other mode
// are refused. In a batch the --with file is the first input of each mix, the input the second.
std::optional<std::string> ConvertOptionsFor(const ConvertFlags& flags, bool batchMode,
                                             ConvertOptions& convert, std::string& levelWarning) {
    if (batchMode && (flags.gainFirstDb || flags.gainSecondDb)) {
        return "--gain-first and --gain-second are for two files; in a batch give --gain-with "
               "and --gain-input";
    }
    if (!batchMode && (flags.gainWithDb || flags.gainInputDb)) {
        return "--gain-with and --gain-input are for a batch (--with); for two files give "
               "--gain-first and --gain-second";
    }
    const bool lengthOfBatch = flags.length == "input" || flags.length == "with";
    const bool lengthOfPair = flags.length == "first" || flags.length == "second";
    if (batchMode && lengthOfPair) {
        return "in a batch --length takes longer, input or with (not '" + flags.length + "')";
    }
    if (!batchMode && lengthOfBatch) {
        return "for two files --length takes longer, first or second (not '" + flags.length + "')";
    }
    if (!batchMode) {
        for (const RangedOption& option : kRangedOptions) {
            if (flags.*option.flag && (flags.*option.flag)->drawn()) {
                return "--" + std::string(option.name) +
                       " LOW:HIGH draws a value for each input of a batch (--with); for two files "
                       "give one value";
            }
        }
        if (flags.withStartRandom) {
            return "--with-start is for a batch (--with)";
        }
    }
    // A level drawn per input counts at its highest for the warning below.
    const std::optional<double> gains[2] = {
        batchMode ? (flags.gainWithDb ? std::optional(flags.gainWithDb->high) : std::nullopt)
                  : flags.gainFirstDb,
        batchMode ? flags.gainInputDb : flags.gainSecondDb};
    // --snr sets the level of the input it places: the second, in a batch the --with file.
    if (flags.snrDb && gains[batchMode ? 0 : 1]) {
        return batchMode ? "--snr sets the level of the --with file; give --gain-with or --snr, "
                           "not both"
                         : "--snr sets the level of the second input; give --gain-second or "
                           "--snr, not both";
    }
    for (int k = 0; k < 2; ++k) {
        convert.gain[k] = gains[k] ? DbToFactor(*gains[k]) : 0.5;
    }
    convert.length = flags.length == "first" || flags.length == "with"     ? MixLength::First
                     : flags.length == "second" || flags.length == "input" ? MixLength::Second
                                                                           : MixLength::Longer;
    // A batch that loops the file mixed in fits it to each input's length unless told otherwise.
    if (batchMode && flags.loop && flags.length.empty()) {
        convert.length = MixLength::Second;
    }
    convert.loop = flags.loop;
    // The second input is placed and faded; in a batch the file mixed in, the first of each mix.
    convert.placed = batchMode ? 0 : 1;
    convert.at = flags.at ? flags.at->low : 0.0;
    convert.fadeIn = flags.fadeIn.value_or(0.0);
    convert.fadeOut = flags.fadeOut.value_or(0.0);
    convert.snr = flags.snrDb ? std::optional(flags.snrDb->low) : std::nullopt;
    convert.loudness = flags.loudness;
    convert.outputSamples = flags.bits == "16"      ? OutputSamples::Pcm16
                            : flags.bits == "24"    ? OutputSamples::Pcm24
                            : flags.bits == "32"    ? OutputSamples::Pcm32
                            : flags.bits == "float" ? OutputSamples::Float
                                                    : OutputSamples::Model;
    convert.outputRate = flags.rate.value_or(0);
    convert.outputChannels = flags.channels.value_or(0);
    // Said once the inputs and the output passed their checks: a refused mix does not warn.
    if (convert.gain[0] + convert.gain[1] > 1.0) {
        levelWarning = "warning: at these levels the mix can clip: two full-scale inputs reach " +
                       Decibels(convert.gain[0] + convert.gain[1]) + " of full scale";
    }
    return std::nullopt;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Why --at leaves nothing of the placed input in the output, found before the mix where the
// files tell it: the engine's rule (a placement rounded to the output's frames that skips the
// whole input, or lands at or past the end of the other input whose length the output takes:
// `fitted`, where that input is known beforehand), told as a usage error. `rate` is the output's
// rate asked for (0: the file's own). Files that cannot be inspected, and standard input, are
// left to the mix, which refuses such a placement itself; so is a `looped` input skipped whole.
std::optional<std::string> PlacementProblem(double at, const std::string& placed,
                                            const std::string* fitted, int rate, bool looped) {
    // Standard input ("-") is not known before it is read: the mix says what it finds.
    if (placed == "-" || (fitted && *fitted == "-")) {
        return std::nullopt;
    }
    // A file's frames, and a time, in frames of the output's rate.
    auto framesAt = [rate](const SoundInfo& info) {
        const int outRate = rate > 0 ? rate : info.sampleRate;
        return std::pair{static_cast<std::int64_t>(
                             (static_cast<__int128>(info.frames) * outRate + info.sampleRate / 2) /
                             info.sampleRate),
                         outRate};
    };
    if (at < 0 && !looped) {  // a looped input comes round again
        const SoundInfo info = InspectSound(placed);
        if (info.readable && info.sampleRate > 0) {
            const auto [frames, outRate] = framesAt(info);
            if (frames > 0 && -std::llround(at * outRate) >= frames) {
                return "--at " + Seconds(at) + " skips the whole of '" + placed + "' (" +
                       Seconds(static_cast<double>(info.frames) / info.sampleRate) + " s long)";
            }
        }
    } else if (at > 0 && fitted) {
        const SoundInfo info = InspectSound(*fitted);
        if (info.readable && info.sampleRate > 0) {
            const auto [frames, outRate] = framesAt(info);
            if (frames > 0 && std::llround(at * outRate) >= frames) {
                return "--at " + Seconds(at) + " places '" + placed + "' past the end of '" +
                       *fitted + "' (" +
                       Seconds(static_cast<double>(info.frames) / info.sampleRate) +
                       " s long), whose length the output takes";
            }
        }
    }
    return std::nullopt;
}

// How far a mix's peak passed full scale (the samples clipped are counted beside it: see
// mix_text::ClippedSamples), or that float samples keep it.
std::string ClipText(double peak, bool clamps) {
    return clamps ? "its peak reached " + Decibels(peak) + " of full scale"
                  : "it peaks at " + Decibels(peak) + " of full scale; the float samples keep it";
}

// Every pair of a batch through the converted mix, at the levels, length and format asked for;
// the mixes that clipped are told after the summary.
class ConvertedBatch : public PairMix {
  public:
    // `applied` puts each value of a listing's draw (`draws`, filled before the mixes) in the
    // mix's options, in the order of BatchOptions::ranges.
    ConvertedBatch(const ConvertOptions& convert, std::vector<const RangedOption*> applied,
                   std::shared_ptr<const std::vector<ListingDraw>> draws)
        : convert_(convert), applied_(std::move(applied)), draws_(std::move(draws)) {}

    MixResult mix(const BatchEntry& entry, const MixSource& with, const MixSource& input,
                  const std::string& output, const MixEvents& events, const MixOptions& options,
                  MixWorkspace& workspace) override {
        ConvertOptions convert = convert_;
        if (entry.settings < draws_->size()) {
            const ListingDraw& draw = (*draws_)[entry.settings];
            for (std::size_t i = 0; i < applied_.size() && i < draw.values.size(); ++i) {
                applied_[i]->apply(convert, draw.values[i]);
            }
            convert.start = draw.start.value_or(0);
        }
        ConvertReport report;
        StepFailure why;
        std::optional<MixResult> result = MergeConvertedSources(
            with, input, output, events, options, convert, &report, &workspace, &why);
        if (!result) {
            if (events.failure) {
                // An output whose container cannot hold the mix says so itself.
                events.failure(why.line == kLineOpenMerged
                                   ? why
                                   : StepFailure{"Cannot convert '" + input.path() +
                                                     "' to mix it with '" + with.path() +
                                                     "': both must be sound files libsndfile "
                                                     "reads (see --info), and the output's "
                                                     "format one a WAV file can hold",
                                                 kLineReadSecondHeader});
            }
            return MixResult{false, 1, false};
        }
        if (result->written && result->failures == 0 && (report.peak > 1.0 || result->clipped)) {
            std::lock_guard lock(mutex_);
            ++clipped_;
            clippedSamples_ += result->clipped;
            if (report.peak > peak_) {
                peak_ = report.peak;
                clamps_ = report.clamps;
                loudest_ = output;
            }
        }
        return *result;
    }

    void summarise() override {
        if (clipped_ == 0) {
            return;
        }
        std::string all;
        if (clamps_ && clippedSamples_ > 0) {
            all = "; in all " + std::to_string(clippedSamples_) +
                  (clippedSamples_ == 1 ? " sample was" : " samples were") +
                  " clipped (not wrapped)";
        }
        Complain("warning: " + std::to_string(clipped_) + (clipped_ == 1 ? " mix" : " mixes") +
                 " went past full scale; the loudest, '" + loudest_ +
                 "': " + ClipText(peak_, clamps_) + all);
    }

  private:
    const ConvertOptions convert_;
    const std::vector<const RangedOption*> applied_;
    const std::shared_ptr<const std::vector<ListingDraw>> draws_;
    std::mutex mutex_;
    std::size_t clipped_ = 0;
    std::uint64_t clippedSamples_ = 0;
    double peak_ = 0;
    bool clamps_ = true;
    std::string loudest_;
};

int MixWithFlags(const ConvertFlags& flags, const std::vector<std::string>& positionals) {
    if (positionals.size() != 3) {
        Complain(
            "give FIRST SECOND OUTPUT with --gain-first, --gain-second, --length, --loop, "
            "--at, --fade-in, --fade-out, --snr, --loudness, --bits, --rate or --channels");
        return kExitUsage;
    }
    ConvertOptions convert;
    std::string levelWarning;
    if (auto problem = ConvertOptionsFor(flags, false, convert, levelWarning)) {
        Complain(*problem);
        return kExitUsage;
    }
    // The output's container follows its name, as the two-file mix writes it.
    MixOptions byName;
    byName.containerByName = true;
    const OutputContainer container = OutputContainerFor(byName, positionals[2], convert);
    if (auto refusal = ContainerRefusal(container, convert.outputSamples, positionals[2])) {
        Complain(*refusal + " (--bits " + flags.bits + ")");
        return kExitUsage;
    }
    if (flags.at) {
        const std::string* fitted = convert.length == MixLength::First ? &positionals[0] : nullptr;
        if (auto problem = PlacementProblem(flags.at->low, positionals[1], fitted,
                                            convert.outputRate, flags.loop)) {
            Complain(*problem);
            return kExitUsage;
        }
    }
    // The two-file flow of the default mix, with the converted mix at the levels and format
    // asked for, and a word on a mix that went past full scale.
    ConvertReport report;
    TwoFileOptions pair;
    pair.verbose = flags.verbose;
    pair.quiet = flags.quiet;
    pair.checked = [levelWarning] {
        if (!levelWarning.empty()) {
            Complain(levelWarning);
        }
    };
    pair.sync = flags.sync;
    pair.mix = [&](const MixSource& first, const MixSource& second, const std::string& output,
                   const MixEvents& events, const MixOptions& options) -> std::optional<MixResult> {
        StepFailure why;
        auto result = MergeConvertedSources(first, second, output, events, options, convert,
                                            &report, nullptr, &why);
        // An output whose container cannot hold the mix (a FLAC file of 9 channels) says so
        // itself, as the mix without flags does.
        if (!result && why.line == kLineOpenMerged) {
            if (events.failure) {
                events.failure(why);
            }
            return MixResult{false, 1, false};
        }
        return result;
    };
    pair.ended = [&](const MixResult& result) {
        if (result.written && (report.peak > 1.0 || result.clipped > 0)) {
            Complain(report.clamps ? "warning: the mix clipped: " + ClipText(report.peak, true)
                                   : "warning: the mix went past full scale: " +
                                         ClipText(report.peak, false));
        }
        if (result.written && result.clipped > 0) {
            Complain("note: " + mix_text::ClippedSamples(result.clipped));
        }
        if (!result.written) {
            return;
        }
        for (LevelMiss miss : {result.snrMiss, result.loudnessMiss}) {
            if (miss != LevelMiss::kNone) {
                Complain("note: " + mix_text::LevelNotApplied(miss, positionals[0], positionals[1],
                                                              result.gain));
            }
        }
        // What a level rule did is told unless asked for quiet; every gain with --verbose.
        if (!flags.quiet && convert.snr && result.snrGain) {
            Complain("note: " +
                     mix_text::SnrApplied(*convert.snr, positionals[1], *result.snrGain));
        }
        if (!flags.quiet && convert.loudness && result.loudnessScale) {
            Complain("note: " +
                     mix_text::LoudnessApplied(*convert.loudness, *result.loudnessScale));
        }
        if (flags.verbose) {
            Complain("gains applied: " +
                     mix_text::GainsApplied(positionals[0], positionals[1], result.gain));
        }
    };
    return MixTwoFiles(positionals[0], positionals[1], positionals[2], pair);
}

}  // namespace

void AddConvertFlags(CLI::App& app, ConvertFlags& flags, const std::string& levelsGroup,
                     const std::string& formatGroup) {
    // Every number is written in decimal (cli/numbers.h) and lies in a range whose ends its
    // rule names. A level is a number of dB in a range that means something: below -120 dB a
    // 24-bit input is silence, past +60 dB every input is noise at full scale. NaN, infinity,
    // 1e308 and 0x10 are refused here, before they reach a sample; likewise a ratio, a
    // loudness and a time.
    // `why`, when given, follows the value refused: why the range ends where it does.
    auto within = [](double least, double most, std::string rule, std::string why = {}) {
        return CLI::Validator(
            [least, most, rule, why](std::string& text) -> std::string {
                const std::optional<double> value = DecimalNumber(text);
                if (!value || *value < least || *value > most) {
                    return rule + " (not '" + Shortened(text) + "')" + why;
                }
                return {};
            },
            "");
    };
    // Where an option's value goes, once its rule passed it.
    auto into = [](std::optional<double>& value) {
        return [&value](const std::string& text) { value = DecimalNumber(text); };
    };
    const CLI::Validator level =
        within(kLeastDb, kMostDb, "a level is a number of dB from -120 to +60");
    app.add_option_function<std::string>(
           "--gain-first", into(flags.gainFirstDb),
           "Level of the first input in dB, -120 to +60 (default -6.02, half level); a "
           "file mixed this way is always converted")
        ->type_name("DB")
        ->check(level)
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--gain-second", into(flags.gainSecondDb),
           "Level of the second input in dB, -120 to +60 (default -6.02, half level)")
        ->type_name("DB")
        ->check(level)
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--gain-with",
           [&flags](const std::string& text) { flags.gainWithDb = ParseValueRange(text); },
           "In a batch: level of the --with file in dB, -120 to +60 (default -6.02, half "
           "level); every pair is then converted. A RANGE, LOW:HIGH, draws a level for each "
           "input, uniformly (see --seed)")
        ->type_name("DB|RANGE")
        ->check(RangeOf(level))
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--gain-input", into(flags.gainInputDb),
           "In a batch: level of each input in dB, -120 to +60 (default -6.02, half "
           "level)")
        ->type_name("DB")
        ->check(level)
        ->group(levelsGroup);
    app.add_option("--length", flags.length,
                   "Whose format and length the output takes: longer (default), first or second; "
                   "in a batch longer, input or with")
        ->type_name("WHICH")
        ->check(CLI::IsMember({"longer", "first", "second", "input", "with"}))
        ->group(levelsGroup);
    app.add_flag("--loop", flags.loop,
                 "Repeat the other input from its start until the output is full; in a batch "
                 "the --with file, cut or repeated to each input's length (--length input, "
                 "unless --length says otherwise)")
        ->group(levelsGroup);
    // A time is a number of seconds within a year either way; a fade's is not negative.
    const std::string mostSeconds = std::to_string(static_cast<long long>(kMostSeconds));
    const CLI::Validator time =
        within(-kMostSeconds, kMostSeconds,
               "a time is a number of seconds from -" + mostSeconds + " to " + mostSeconds);
    const CLI::Validator fade =
        within(0, kMostSeconds, "a fade is a number of seconds from 0 to " + mostSeconds);
    app.add_option_function<std::string>(
           "--at", [&flags](const std::string& text) { flags.at = ParseValueRange(text); },
           "The second input starts SECONDS after the first (in a batch: the --with file "
           "after each input's start); a negative value skips the second's first "
           "-SECONDS. Rounded once to the output's frames, round(SECONDS x rate); "
           "--length longer counts the second where it lands. In a batch a RANGE, LOW:HIGH, "
           "draws a time for each input, uniformly (see --seed)")
        ->type_name("SECONDS|RANGE")
        ->check(RangeOf(time))
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--with-start",
           [&flags](const std::string& text) { flags.withStartRandom = text == "random"; },
           "In a batch: random takes the --with file from a frame drawn for each input, "
           "uniformly among its frames (see --seed): it plays from there to its end, then from "
           "its beginning (wrapped, as though rotated), lasting its own length, or on and on "
           "with --loop; --at and the fades apply to it as it is then")
        ->type_name("random")
        ->check(CLI::IsMember({"random"}))
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--fade-in", into(flags.fadeIn),
           "Fade the second input (in a batch: the --with file) in over its first SECONDS "
           "as it lands in the output (after --at, --loop and the cut to length), on half "
           "a cosine: gain 0.5 - 0.5 cos(pi t / SECONDS)")
        ->type_name("SECONDS")
        ->check(fade)
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--fade-out", into(flags.fadeOut),
           "Fade the second input (in a batch: the --with file) out over its last SECONDS "
           "as it lands in the output, on the same half cosine")
        ->type_name("SECONDS")
        ->check(fade)
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--snr", [&flags](const std::string& text) { flags.snrDb = ParseValueRange(text); },
           "Level the second input (in a batch: the --with file) so that the first input's "
           "RMS level is DB above its own, -60 to +60, both as they sound in the result "
           "(after --rate, --channels, --at, --loop, the fades and the cut to length; the "
           "first at its --gain-first or --gain-input) and measured over the same frames: "
           "those where both sound, from where the second lands to where the first of the "
           "two ends. Takes the place of --gain-second (--gain-with). Where either is "
           "silent there, or they never sound together, the pair is mixed at the default "
           "levels with a note. In a batch a RANGE, LOW:HIGH, draws an SNR for each input, "
           "uniformly (see --seed)")
        ->type_name("DB|RANGE")
        ->check(
            RangeOf(within(-kMostSnrDb, kMostSnrDb, "an SNR is a number of dB from -60 to +60")))
        ->group(levelsGroup);
    app.add_option_function<std::string>(
           "--loudness", into(flags.loudness),
           "Scale the whole mix to this integrated loudness, -60 to 0 LUFS (ITU-R "
           "BS.1770 / EBU R128 as libebur128 measures it; needs libebur128), after every "
           "other level; samples that go past full scale are clipped and counted. Below -60 "
           "LUFS the measure's gate at -70 LUFS would leave out parts of the scaled mix, which "
           "would then measure louder than the target. A mix with no integrated loudness "
           "(silent, or shorter than 0.4 s) is left as it is, with a note")
        ->type_name("LUFS")
        ->check(within(kLeastLufs, kMostLufs, "a loudness is a number of LUFS from -60 to 0",
                       "; below -60 the measure's gate at -70 LUFS would leave out parts of the "
                       "mix scaled to it"))
        ->group(levelsGroup);
    app.add_option("--bits", flags.bits,
                   "The output's samples: 16, 24, 32 (bits of PCM) or float; a FLAC "
                   "result takes 16 or 24, an Ogg Vorbis result none")
        ->type_name("BITS")
        ->check(CLI::IsMember({"16", "24", "32", "float"}))
        ->group(formatGroup);
    // A whole number from 1 to `most`, in decimal digits only: "010" is ten, "0x10" nothing.
    auto count = [](unsigned long long most, std::string rule) {
        return CLI::Validator(
            [most, rule](std::string& text) -> std::string {
                if (WholeNumber(text, most).value_or(0) == 0) {
                    return rule + " (not '" + Shortened(text) + "')";
                }
                return {};
            },
            "");
    };
    app.add_option_function<std::string>(
           "--rate",
           [&flags](const std::string& text) {
               flags.rate = static_cast<int>(WholeNumber(text, kMostRate).value_or(0));
           },
           "The output's sample rate in Hz, 1 to " + std::to_string(kMostRate))
        ->type_name("HZ")
        ->check(count(kMostRate,
                      "a rate is a whole number of Hz from 1 to " + std::to_string(kMostRate)))
        ->group(formatGroup);
    app.add_option_function<std::string>(
           "--channels",
           [&flags](const std::string& text) {
               flags.channels = static_cast<int>(WholeNumber(text, kMostChannels).value_or(0));
           },
           "The output's channel count, 1 to " + std::to_string(kMostChannels))
        ->type_name("N")
        ->check(count(kMostChannels, "a channel count is a whole number from 1 to " +
                                         std::to_string(kMostChannels)))
        ->group(formatGroup);
    app.add_flag("--info", flags.info,
                 "Print what the engine sees in each FILE (format, rate, channels, length, data "
                 "offset, chunks), one line each")
        ->group(formatGroup);
    app.add_flag("--json", flags.json,
                 "With --info: one JSON object a line (path, container, encoding, rate, "
                 "channels, frames, seconds, data_offset, chunks)")
        ->group(formatGroup);
}

std::optional<int> RunConvertFlags(const ConvertFlags& flags,
                                   const std::vector<std::string>& positionals,
                                   BatchOptions* batch) {
    if (flags.json && !flags.info) {
        Complain("--json is for --info; for a batch's summary give --summary-json FILE");
        return kExitUsage;
    }
    if (flags.info) {
        if (batch || flags.changeTheMix()) {
            Complain("--info takes only files");
            return kExitUsage;
        }
        return PrintInfo(positionals, flags.json);
    }
    if (!flags.changeTheMix()) {
        return std::nullopt;
    }
    if (std::string missing; flags.loudness && !LoadLoudnessLibrary(&missing)) {
        Complain("--loudness needs libebur128 to measure loudness: " + missing);
        return kExitFailed;
    }
    if (batch) {
        ConvertOptions convert;
        if (auto problem = ConvertOptionsFor(flags, true, convert, batch->levelWarning)) {
            Complain(*problem);
            return kExitUsage;
        }
        // One time for one file mixed in is checked now; a drawn one, or a bank, by each mix.
        if (flags.at && !flags.at->drawn() && batch->withNames.size() == 1) {
            if (auto problem = PlacementProblem(flags.at->low, batch->withFile, nullptr,
                                                convert.outputRate, flags.loop)) {
                Complain(*problem);
                return kExitUsage;
            }
        }
        // The values given or drawn for each input, for the draws and the manifest.
        std::vector<const RangedOption*> applied;
        for (const RangedOption& option : kRangedOptions) {
            if (const std::optional<ValueRange>& range = flags.*option.flag) {
                batch->ranges.push_back({option.name, option.field, range->low, range->high});
                applied.push_back(&option);
            }
        }
        batch->withStartRandom = flags.withStartRandom;
        batch->pairMix =
            std::make_shared<ConvertedBatch>(convert, std::move(applied), batch->draws);
        return std::nullopt;
    }
    return MixWithFlags(flags, positionals);
}

}  // namespace tessaloom::cli
