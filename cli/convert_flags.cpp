#include "cli/convert_flags.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

#include "cli/console.h"
#include "engine/convert.h"

namespace tessaloom::cli {
namespace {

double DbToFactor(double db) {
    return std::pow(10.0, db / 20.0);
}

std::string Decibels(double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", 20.0 * std::log10(factor));
    return text;
}

// One line: what the engine sees in the file.
int PrintInfo(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        Complain("--info needs one or more files");
        return kExitUsage;
    }
    int status = 0;
    for (const std::string& path : paths) {
        const SoundInfo info = InspectSound(path);
        if (!info.readable) {
            std::printf("%s: not readable as sound (%s)\n", path.c_str(), info.problem.c_str());
            status = kExitFailed;
            continue;
        }
        const double seconds =
            info.sampleRate > 0 ? static_cast<double>(info.frames) / info.sampleRate : 0.0;
        std::string line = path + ": " + info.container + ", " + info.encoding + ", " +
                           std::to_string(info.sampleRate) + " Hz, " +
                           std::to_string(info.channels) +
                           (info.channels == 1 ? " channel, " : " channels, ") +
                           std::to_string(info.frames) + " frames";
        char duration[48];
        std::snprintf(duration, sizeof duration, " (%.3f s)", seconds);
        line += duration;
        line += info.dataStart ? ", data at byte " + std::to_string(*info.dataStart)
                               : std::string(", data not in a WAV layout");
        if (!info.chunks.empty()) {
            line += ", chunks:";
            for (const SoundChunk& chunk : info.chunks) {
                line += " " + chunk.id + "(" + std::to_string(chunk.bytes) + ")";
            }
        }
        std::printf("%s\n", line.c_str());
    }
    return status;
}

int MixWithFlags(const ConvertFlags& flags, const std::vector<std::string>& positionals) {
    if (positionals.size() != 3) {
        Complain(
            "give FIRST SECOND OUTPUT with --gain-first, --gain-second, --length, --loop, "
            "--bits, --rate or --channels");
        return kExitUsage;
    }
    const std::string& output = positionals[2];
    MixSourcePtr sources[2];
    for (int k = 0; k < 2; ++k) {
        sources[k] = MixSource::Open(positionals[k]);
        if (auto problem = InputProblem(*sources[k]); !problem.empty()) {
            Complain(problem);
            return kExitUsage;
        }
        if (SameFile(output, positionals[k])) {
            Complain("the output '" + output + "' is the input '" + positionals[k] +
                     "'; choose another output path");
            return kExitUsage;
        }
    }
    ConvertOptions convert;
    convert.gain[0] = flags.gainFirstDb ? DbToFactor(*flags.gainFirstDb) : 0.5;
    convert.gain[1] = flags.gainSecondDb ? DbToFactor(*flags.gainSecondDb) : 0.5;
    convert.length = flags.length == "first"    ? MixLength::First
                     : flags.length == "second" ? MixLength::Second
                                                : MixLength::Longer;
    convert.loop = flags.loop;
    convert.outputSamples = flags.bits == "16"      ? OutputSamples::Pcm16
                            : flags.bits == "24"    ? OutputSamples::Pcm24
                            : flags.bits == "32"    ? OutputSamples::Pcm32
                            : flags.bits == "float" ? OutputSamples::Float
                                                    : OutputSamples::Model;
    convert.outputRate = flags.rate.value_or(0);
    convert.outputChannels = flags.channels.value_or(0);
    if (convert.gain[0] + convert.gain[1] > 1.0) {
        Complain("warning: at these levels the mix can clip: two full-scale inputs reach " +
                 Decibels(convert.gain[0] + convert.gain[1]) + " of full scale");
    }

    CatchInterrupts();
    MixEvents events;
    events.failure = [&](const StepFailure& failure) {
        Complain(StepText(failure, flags.verbose));
    };
    events.stop = [] { return Interrupted(); };
    MixOptions options;
    options.keepOlderOnFailure = true;
    ConvertReport report;
    std::optional<MixResult> result =
        MergeConvertedSources(*sources[0], *sources[1], output, events, options, convert, &report);
    if (!result) {
        Complain("cannot mix '" + positionals[0] + "' with '" + positionals[1] +
                 "': both must be sound files (see --info), and the output's format one a WAV "
                 "file can hold");
        return kExitUsage;
    }
    if (result->stopped) {
        Complain("interrupted; '" + output + "' was not written");
        return kExitInterrupted;
    }
    if (result->written && report.peak > 1.0) {
        Complain(report.clamps
                     ? "warning: the mix clipped: its peak reached " + Decibels(report.peak) +
                           " of full scale, and the samples past full scale were "
                           "clamped"
                     : "warning: the mix peaks at " + Decibels(report.peak) +
                           " of full scale; the float samples keep it");
    }
    return result->written && result->failures == 0 ? 0 : kExitFailed;
}

}  // namespace

void AddConvertFlags(CLI::App& app, ConvertFlags& flags) {
    app.add_option("--gain-first", flags.gainFirstDb,
                   "Level of the first input in dB (default -6.02, half level); a file mixed "
                   "this way is always converted");
    app.add_option("--gain-second", flags.gainSecondDb,
                   "Level of the second input in dB (default -6.02, half level)");
    app.add_option("--length", flags.length,
                   "Whose format and length the output takes: longer (default), first or second")
        ->check(CLI::IsMember({"longer", "first", "second"}));
    app.add_option("--bits", flags.bits, "The output's samples: 16, 24, 32 (bits of PCM) or float")
        ->check(CLI::IsMember({"16", "24", "32", "float"}));
    app.add_option("--rate", flags.rate, "The output's sample rate in Hz")
        ->check(CLI::Range(1, 4'000'000));
    app.add_option("--channels", flags.channels, "The output's channel count")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--loop", flags.loop,
                 "Repeat the other input from its start until the output is full");
    app.add_flag("--info", flags.info,
                 "Print what the engine sees in each FILE (format, rate, channels, length, data "
                 "offset, chunks), one line each");
}

std::optional<int> RunConvertFlags(const ConvertFlags& flags,
                                   const std::vector<std::string>& positionals, bool batchMode) {
    if (flags.info) {
        if (batchMode || flags.changeTheMix()) {
            Complain("--info takes only files");
            return kExitUsage;
        }
        return PrintInfo(positionals);
    }
    if (!flags.changeTheMix()) {
        return std::nullopt;
    }
    if (batchMode) {
        Complain(
            "--gain-first, --gain-second, --length, --loop, --bits, --rate and --channels "
            "work on two files only");
        return kExitUsage;
    }
    return MixWithFlags(flags, positionals);
}

}  // namespace tessaloom::cli
