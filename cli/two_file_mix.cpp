#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/console.h"
#include "cli/modes.h"
#include "cli/streams.h"
#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif
#include "engine/describe_format.h"
#include "engine/merge_wave.h"
#include "engine/mix_text.h"
#include "fs/path_helpers.h"

namespace tessaloom::cli {
namespace {

// Two 16-bit PCM files of one rate and channel count are mixed word by word; any other pair is
// converted to the format of the longer recording. Say so, and warn about headers that make no
// sense.
void WarnAboutFormats(const std::string (&paths)[2], const WaveInfo (&info)[2],
                      const MixSourcePtr (&sources)[2]) {
    for (int k = 0; k < 2; ++k) {
        if (!info[k].riffWave) {
            continue;  // another container, read by libsndfile
        }
        if (auto nonsense = NonsenseFormat(paths[k], info[k]); !nonsense.empty()) {
            Complain("warning: " + nonsense);
        }
    }
#ifdef TESSALOOM_CONVERT
    if (!IsExactPair(info[0], info[1])) {
        std::string formats[2];
        for (int k = 0; k < 2; ++k) {
            formats[k] = info[k].riffWave ? FormatText(info[k])
                                          : DescribeFormat(FactsOf(InspectSound(*sources[k])),
                                                           FormatWords::kBrief);
        }
        Complain("note: the formats differ ('" + paths[0] + "': " + formats[0] + "; '" + paths[1] +
                 "': " + formats[1] +
                 "); both are converted to the format of the longer recording");
    }
#else
    (void)sources;
    const auto& a = info[0].header;
    const auto& b = info[1].header;
    if (a.SampleRate != b.SampleRate || a.Channels != b.Channels || a.BitsPerSample != 16 ||
        b.BitsPerSample != 16) {
        Complain("warning: the formats differ or are not 16-bit ('" + paths[0] +
                 "': " + FormatText(info[0]) + "; '" + paths[1] + "': " + FormatText(info[1]) +
                 "); this build mixes them word by word, as 16-bit samples");
    }
#endif
}

}  // namespace

int MixTwoFiles(const std::string& first, const std::string& second, const std::string& output,
                const TwoFileOptions& options) {
    const std::string paths[2] = {first, second};
    // "-": standard input, copied into a file first, or standard output, the result copied
    // there once complete (cli/streams.h).
    ScratchFolder scratch;
    const bool toStandardOutput = IsStandardStream(output);
    if (toStandardOutput) {
        if (auto problem = StandardOutputProblem()) {
            Complain(*problem);
            return kExitUsage;
        }
    }
    if (toStandardOutput || IsStandardStream(first) || IsStandardStream(second)) {
        if (auto problem = scratch.make()) {
            Complain(*problem);
            return kExitFailed;
        }
    }
    // The result goes to a WAV file in the scratch folder when it goes to standard output.
    const std::string result = toStandardOutput ? scratch.file("result.wav") : output;
    // Each input is opened and inspected once, and mixed as it was inspected.
    MixSourcePtr sources[2];
    WaveInfo info[2];
    for (int k = 0; k < 2; ++k) {
        if (IsStandardStream(paths[k])) {
            const std::string spooled = scratch.file("standard-input");
            if (const std::optional<SpoolFailure> failure = SpoolStandardInput(spooled)) {
                Complain(failure->text);
                return failure->notSound ? kExitUsage
                       : Interrupted()   ? kExitInterrupted
                                         : kExitFailed;
            }
            sources[k] = MixSource::OpenAs(spooled, paths[k]);
            UnlinkOpened(spooled);
        } else {
            sources[k] = MixSource::Open(paths[k]);
        }
        info[k] = sources[k]->info();
        if (auto problem = InputProblem(*sources[k]); !problem.empty()) {
            Complain(problem);
            return kExitUsage;
        }
    }
    // A pair the engine would convert must be one libsndfile reads.
    if (!options.mix) {
        if (auto problem = PairProblem(*sources[0], *sources[1]); !problem.empty()) {
            Complain(problem);
            return kExitUsage;
        }
    }
    const MixSource* const opened[2] = {sources[0].get(), sources[1].get()};
    if (const auto input = InputAtOutput(result, opened)) {
        Complain("the output '" + output + "' is the input '" + paths[*input] +
                 "'; choose another output path");
        return kExitUsage;
    }
    if (auto problem = OutputProblem(result, true); !problem.empty()) {
        Complain(problem);
        return kExitUsage;
    }
    // The engine's own choice says which pairs it converts; a mix the flags shaped is converted
    // as asked.
    if (!options.mix) {
        WarnAboutFormats(paths, info, sources);
    }
    if (options.checked) {
        options.checked();
    }

    // The progress is told as a share of the longer input; its bytes give the throughput.
    ProgressLine bar(!options.quiet && StderrIsTerminal());
    double inputBytes = 0;
    for (const MixSourcePtr& source : sources) {
        inputBytes = std::max(inputBytes, static_cast<double>(source->size()));
    }
    MixEvents events;
    events.failure = [&](const StepFailure& failure) {
        bar.erase();
        Complain(StepText(failure, options.verbose));
    };
    events.message = [&](std::string_view message) {
        bar.erase();
        Complain(std::string(message));
    };
    events.progress = [&](int percent) {
        const double fraction = percent / 100.0;
        bar.show(fraction, fraction * inputBytes);
    };
    events.stop = [] { return Interrupted(); };
    // A failed step leaves an older output as it was.
    MixOptions mixOptions;
    mixOptions.keepOlderOnFailure = true;
    // A result that replaces a file is always synced before it takes its place; --sync syncs a
    // new one too.
    mixOptions.sync = options.sync ? OutputSync::kEvery : OutputSync::kReplaced;
    // The result's container follows its name.
    mixOptions.containerByName = true;
    const std::optional<MixResult> mixed =
        options.mix ? options.mix(*sources[0], *sources[1], result, events, mixOptions)
                    : MergeWaveSources(*sources[0], *sources[1], result, events, mixOptions);
    bar.erase();
    if (!mixed) {
        Complain("cannot mix '" + first + "' with '" + second +
                 "': both must be sound files (see --info), and the output's format one a WAV "
                 "file can hold");
        return kExitUsage;
    }
    const std::string written = toStandardOutput ? "the result" : "'" + output + "'";
    if (mixed->stopped) {
        Complain("interrupted; " + written + " was not written");
        return kExitInterrupted;
    }
    for (int k = 0; k < 2; ++k) {
        if (mixed->nonFinite[k] > 0) {
            Complain("note: " + mix_text::NonFiniteSamples(paths[k], mixed->nonFinite[k]));
        }
        if (mixed->plainChannelRule[k]) {
            Complain("note: " + mix_text::PlainChannelRule(paths[k]));
        }
    }
    if (options.ended) {
        options.ended(*mixed);
    }
    if (!mixed->written || mixed->failures != 0) {
        Complain(written + " was not written");
        return kExitFailed;
    }
    if (toStandardOutput) {
        if (auto problem = CopyToStandardOutput(result)) {
            Complain(*problem);
            return Interrupted() ? kExitInterrupted : kExitFailed;
        }
    }
    return 0;
}

}  // namespace tessaloom::cli
