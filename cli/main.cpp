// tessaloom-mix: mixes WAV files from the command line with the same engine as the program's
// windows: two files into a new one, or one file into every file of a batch.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/help_layout.h"
#ifdef TESSALOOM_CONVERT
#include "cli/convert_flags.h"
#endif
#include "cli/modes.h"
#include "cli/numbers.h"
#include "cli/utf8_arguments.h"

namespace {

// "K/N" with 0 <= K < N, both plain decimal numbers that fit in 32 bits.
bool ParseShard(const std::string& text, unsigned& index, unsigned& count) {
    // The text before the first slash is K and all the text after it is N, so in "1/2/3" N is
    // "2/3", which WholeNumber refuses because of its slash.
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    constexpr unsigned long long kMost = 0xFFFFFFFFull;
    const auto k = tessaloom::cli::WholeNumber(std::string_view(text).substr(0, slash), kMost);
    const auto n = tessaloom::cli::WholeNumber(std::string_view(text).substr(slash + 1), kMost);
    // WholeNumber refuses anything above kMost, so the casts below get values that fit in 32 bits.
    // N = 0 is refused because no K meets 0 <= K < 0. "3/4" gives index 3 of 4; "4/4" fails on *k
    // >= *n.
    if (!k || !n || *n == 0 || *k >= *n) {
        return false;
    }
    index = static_cast<unsigned>(*k);
    count = static_cast<unsigned>(*n);
    return true;
}

// "-" is standard input as one of two files mixed and standard output as their result
// (cli/streams.h); anywhere else it is refused rather than taken as a file of that name. A
// sentence, or empty text.
std::string StreamRefused(const std::string& what, const std::string& path) {
    // Only the exact text "-" is refused; "./-" differs from it, so it passes as a file name, as
    // the message advises.
    if (path != "-") {
        return {};
    }
    // The message opens with `what`, so each caller names where the dash was given ("the file",
    // "--with", "--out-dir" and so on).
    return what +
           " '-' would be a standard stream, which tessaloom-mix reads or writes only as one "
           "of two files mixed (FIRST or SECOND) or their OUTPUT; name a file (./- for a file "
           "named '-')";
}

// TESSALOOM_VERSION is joined to the text by string-literal concatenation, so it must be defined
// as a string literal for this to compile.
const char* const kVersionText = "tessaloom-mix " TESSALOOM_VERSION
                                 "\n"
                                 "Copyright (c) 2026 the Tessaloom developers\n"
                                 "License MIT\n"
                                 "Includes CLI11 (BSD-3-Clause)";

// Declared here so that main can come first; the definition follows in the second anonymous
// namespace.
int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
    // Only a usage error gets the hint about --help; every other status is returned unchanged.
    if (status == tessaloom::cli::kExitUsage) {
        std::cerr << "Try 'tessaloom-mix --help'.\n";
    }
    return status;
}

namespace {

// Parses the arguments, decides between a pair and a batch, and checks both. Each usage error is
// reported by one Complain and returns kExitUsage. Otherwise the run ends in RunConvertFlags when
// that returns a status, or else in MixTwoFiles or MixBatch.
int Run(int argc, char** argv) {
    using namespace tessaloom::cli;
#ifdef TESSALOOM_CONVERT
    // In builds with TESSALOOM_CONVERT, kRule and kContainers describe converted mixes and the
    // containers the result may take; both texts are joined into the app description below.
    const char* const kRule =
        "Two 16-bit PCM files of one rate and channel count are mixed word by word: every sample "
        "of the result is the sum of both inputs' samples at half level, and the result takes "
        "the header and length of the input with more sample data (the first when both hold as "
        "much). Any other pair is converted, then mixed the same way: the result takes the format "
        "and length of the input that lasts longer in time (the first when both last as long), "
        "unless --length, --bits, "
        "--rate or --channels say otherwise. Inputs are never overwritten.";
    const char* const kContainers =
        "\n\nThe result's container follows its name (in a batch, the input's): .flac (8-, 16- "
        "or 24-bit samples: a model of 32 bits, float or another encoding gives 24 bits), .ogg "
        "or .oga (Vorbis at quality 0.5), .aif or .aiff (the model's samples); any other name "
        "gives a WAV file. Only a pair written to a WAV file is mixed word by word. Every sound "
        "file libsndfile reads is an input. '-' as FIRST or SECOND reads standard input (any "
        "such file, also a WAV stream of unknown length), copied into a temporary file first; "
        "'-' as OUTPUT writes a WAV file to standard output, made whole in a temporary file "
        "first so that its header holds the right sizes.";
#else
    // Without conversion the help describes only the word-by-word WAV mix.
    const char* const kRule =
        "Mixes WAV files word by word: every sample of the result is the sum of both inputs' "
        "samples at half level, and the result takes the header and length of the input with "
        "more sample data (the first when both hold as much). Inputs are never overwritten.";
    const char* const kContainers =
        "\n\n'-' as FIRST or SECOND reads standard input, copied into a temporary file first; "
        "'-' as OUTPUT writes the result to standard output, made whole in a temporary file "
        "first.";
#endif
    CLI::App app{std::string(kRule) + kContainers +
                     "\n\nWith --with, FILE is mixed into every INPUT (a sound file, or a folder "
                     "whose files named *.EXT, *.wav by default, are found in every folder below "
                     "it); each result goes to "
                     "DIR under the input's name, or its path below the folder named; an input "
                     "named twice for one result is mixed once. In a batch '-' names no input, "
                     "nor --with, --out-dir or --base: only --files-from - reads standard input.",
                 "tessaloom-mix"};
    // The group names are kept in variables because the same text must match in HelpLayout's order
    // list and in each option's group().
    const std::string kInputsGroup = "Inputs and outputs";
    const std::string kLevelsGroup = "Levels and length";
    const std::string kFormatGroup = "Format";
    const std::string kBatchGroup = "Batch";
    const std::string kOutputGroup = "Output and progress";
    // HelpLayout gets the usage lines and the order in which the groups are printed; the --info
    // usage line exists only in converting builds.
    app.formatter(std::make_shared<HelpLayout>(
        std::vector<std::string>{"tessaloom-mix [options] FIRST SECOND OUTPUT",
                                 "tessaloom-mix [options] --with FILE --out-dir DIR INPUT...",
#ifdef TESSALOOM_CONVERT
                                 "tessaloom-mix --info [--json] FILE..."
#endif
        },
        std::vector<std::string>{kInputsGroup, kLevelsGroup, kFormatGroup, kBatchGroup,
                                 kOutputGroup}));
    app.get_help_ptr()->group(kOutputGroup)->description("Print this help and exit");
    app.set_version_flag("--version", kVersionText, "Print the version and licences and exit")
        ->group(kOutputGroup);
    // After parsing, positionals holds FIRST SECOND OUTPUT in pair mode or the batch's inputs; the
    // mode is decided below.
    std::vector<std::string> positionals;
    BatchOptions batch;
    // --shard and --jobs are stored as raw text so that the checks after parsing can apply
    // ParseShard and WholeNumber and quote the exact text in their complaints.
    std::string shard;
    std::string jobs;
    // batch.extension starts as "wav", so its value alone cannot tell "--ext wav" from no --ext;
    // this flag records that --ext appeared at all.
    bool extensionGiven = false;
    app.add_option("FILES", positionals, "FIRST SECOND OUTPUT, or with --with the inputs");
    // allow_extra_args(false) makes each --with take one value, so the words after it go to FILES;
    // each repeated --with adds another name to withNames.
    app.add_option("--with", batch.withNames,
                   "Mix this file into every input; given again, or naming a folder (walked "
                   "as inputs are, with --ext), a bank of files, one of which --pick chooses for "
                   "each input")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->group(kInputsGroup);
    app.add_option("--out-dir", batch.outDir, "Folder for the results (created when missing)")
        ->type_name("DIR")
        ->group(kInputsGroup);
    app.add_option("--files-from", batch.filesFrom,
                   "Read inputs from this file, one path a line (\"-\" for standard input)")
        ->type_name("FILE")
        ->group(kInputsGroup);
    app.add_flag("-0,--null", batch.nullSeparated,
                 "The --files-from list ends each path with a NUL byte (find -print0)")
        ->group(kInputsGroup);
    app.add_option("--base", batch.base,
                   "Each input file named or listed goes to its path below DIR, kept below the "
                   "output folder (a/x.wav and b/x.wav stay apart); an input not below DIR fails")
        ->type_name("DIR")
        ->group(kInputsGroup);
    app.add_option("--ext", batch.extension,
                   "Extension of the files found under folders (\"wav\" or \".wav\"; matched "
                   "without regard to case, so it also finds TAKE.WAV; default wav)")
        ->type_name("EXT")
        ->group(kInputsGroup)
        ->each([&](const std::string&) { extensionGiven = true; });
    app.add_option("--jobs,-j", jobs,
                   "Files mixed at once, 1 to " + std::to_string(kMostJobs) +
                       " (default: one per core; never more than there are inputs)")
        ->type_name("N")
        ->group(kBatchGroup);
    app.add_option("--shard", shard,
                   "Mix only every N-th input of the sorted list, starting at K (0 <= K < N), "
                   "so that N machines share a batch")
        ->type_name("K/N")
        ->group(kBatchGroup);
    app.add_flag("--dry-run", batch.dryRun,
                 "Print \"INPUT -> OUTPUT\" for every input and every clash; write nothing, "
                 "make no folder")
        ->group(kBatchGroup);
    app.add_flag("--skip-existing", batch.skipExisting,
                 "Leave alone a result that exists and is newer than both its inputs (counted "
                 "as skipped), to resume a batch; a batch that draws needs its --seed")
        ->group(kBatchGroup);
    app.add_option("--summary-json", batch.summaryJson,
                   "Write the batch's summary as JSON to FILE (\"-\" for standard output): the "
                   "counts, bytes, time, and every failure with its file and cause")
        ->type_name("FILE")
        ->group(kBatchGroup);
    // IsMember refuses any --pick other than random or cycle while parsing, so afterwards pick is
    // empty or one of those two words.
    app.add_option("--pick", batch.pick,
                   "With a bank of files to mix in (--with): random draws one for each input "
                   "(see --seed); cycle takes them in turn, in the order of their paths, for the "
                   "inputs in the order of their results' paths")
        ->type_name("HOW")
        ->check(CLI::IsMember({"random", "cycle"}))
        ->group(kBatchGroup);
    // Stored as text for the same reason as --jobs; its full 64-bit range is checked after
    // parsing.
    std::string seed;
    app.add_option("--seed", seed,
                   "Seed of what a batch draws (--pick random, LOW:HIGH values, --with-start "
                   "random), 0 to 18446744073709551615: each input's draws come from the seed and "
                   "its result's path below DIR, so the same seed, inputs and options give the "
                   "same results whatever --jobs, --shard or the order of the inputs. Default: a "
                   "random seed, told in the summary and the manifest")
        ->type_name("N")
        ->group(kBatchGroup);
    app.add_option("--manifest", batch.manifest,
                   "Write one record per input to FILE, sorted by result path (JSON Lines; CSV "
                   "when FILE ends in .csv): input, result, file mixed in, the values given or "
                   "drawn, length, clipped samples, the levels and placement applied, status "
                   "and notes. Written whole at the end or not "
                   "at all (also when interrupted); with --shard give each shard its own FILE")
        ->type_name("FILE")
        ->group(kBatchGroup);
    app.add_flag("-q,--quiet", batch.quiet,
                 "Draw no progress; in a batch print no summary unless something failed")
        ->group(kOutputGroup);
    app.add_flag("--sync", batch.sync,
                 "Sync every result to the disk before it takes its name, so that it survives "
                 "a crash or power cut (in a batch one sync per group of files); without it only "
                 "a result that replaces a file is synced")
        ->group(kOutputGroup);
    app.add_flag("-v,--verbose", batch.verbose,
                 "Say in which step a mix failed, and list every path the batch left out and why")
        ->group(kOutputGroup);
#ifdef TESSALOOM_CONVERT
    ConvertFlags convertFlags;
    // AddConvertFlags places its options in the levels and format groups; convertFlags is used
    // only after the dash and empty-text checks.
    AddConvertFlags(app, convertFlags, kLevelsGroup, kFormatGroup);
#endif
    app.footer(
        "Exit status: 0 when everything was mixed; 1 when a mix failed (in a batch also an input "
        "that cannot be mixed, or a folder or file under a folder that could not be read); 2 "
        "for a usage error (mixing two files, also an input that cannot be mixed); 130 when "
        "interrupted (SIGINT, SIGTERM or SIGHUP).");
    // From the start: a write past the file-size limit fails like a full disk, and the first
    // SIGINT, SIGTERM or SIGHUP asks for a clean stop.
    CatchInterrupts();
    UseUnicodeConsole();
    try {
        Utf8Arguments arguments(argc, argv);
        app.parse(arguments.argc(), arguments.argv());
    } catch (const CLI::Success& e) {
        // CLI11 throws CLI::Success for --help and --version; app.exit prints the requested text
        // and returns its status.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The parser's own words, said as every other message is.
        Complain(e.what());
        return kExitUsage;
    }

    // withFile is the first --with name only; every name, this one included, stays in withNames
    // for the bank.
    batch.withFile = batch.withNames.empty() ? std::string() : batch.withNames.front();
    const bool shardGiven = app.count("--shard") > 0;
    const bool jobsGiven = app.count("--jobs") > 0;
    // Any batch-only option, including a bare flag or an option given empty text, selects batch
    // mode; only with none of them are the positionals taken as a pair. "tessaloom-mix --dry-run a
    // b c" is therefore a batch, and it fails further down for lacking --with and --out-dir.
    const bool batchMode = !batch.withNames.empty() || !batch.outDir.empty() ||
                           !batch.filesFrom.empty() || shardGiven || jobsGiven ||
                           !batch.base.empty() || batch.dryRun || batch.skipExisting ||
                           !batch.summaryJson.empty() || batch.nullSeparated || extensionGiven ||
                           !batch.pick.empty() || !seed.empty() || !batch.manifest.empty();
    // "-" is standard input or output only for two files (one input at most); a batch reads
    // its files, and the file mixed in, from files.
    std::string refused;
    // This counts positional "-" only; it matters here only together with --files-from -.
    const auto dashes = std::count(positionals.begin(), positionals.end(), std::string("-"));
    // twoFiles marks the single case where "-" may stand for a stream: a pair of files. In
    // converting builds, --info is not that case.
    bool twoFiles = !batchMode;
#ifdef TESSALOOM_CONVERT
    twoFiles = twoFiles && !convertFlags.info;
#endif
    // Only the first problem found is kept: first this clash, then a pair given "-" twice, then
    // any "-" that the loops below refuse, in their order.
    if (batchMode && dashes > 0 && batch.filesFrom == "-") {
        refused =
            "standard input cannot be both an input ('-') and the list of inputs "
            "(--files-from -)";
    } else if (twoFiles && positionals.size() == 3 &&
               (positionals[0] == "-" && positionals[1] == "-")) {
        // Only FIRST and SECOND both being "-" is refused; one input "-" together with OUTPUT "-"
        // passes, because one is standard input and the other standard output.
        refused = "'-' (standard input) was given as both inputs; it can be only one of them";
    }
    for (const std::string& path : positionals) {
        // In pair mode the positionals skip StreamRefused; in a batch, or with --info, any "-"
        // among them is refused.
        if (refused.empty() && !twoFiles) {
            refused = StreamRefused("the file", path);
        }
    }
    for (const std::string& name : batch.withNames) {
        if (refused.empty()) {
            refused = StreamRefused("--with", name);
        }
    }
    for (const std::string& problem :
         {StreamRefused("--out-dir", batch.outDir), StreamRefused("--base", batch.base),
          StreamRefused("--manifest", batch.manifest)}) {
        if (refused.empty()) {
            refused = problem;
        }
    }
    if (!refused.empty()) {
        Complain(refused);
        return kExitUsage;
    }
    // An option given with empty text ("--shard \"$SHARD\"" with the variable unset) is a
    // mistake, not the option left out.
    for (const char* name :
         {"--out-dir", "--files-from", "--base", "--summary-json", "--seed", "--manifest"}) {
        // app.count tells empty text apart from an absent option, which the members cannot: an
        // absent --out-dir and "--out-dir ''" both leave outDir empty.
        if (app.count(name) > 0 && app[name]->as<std::string>().empty()) {
            Complain(std::string(name) + " was given empty text");
            return kExitUsage;
        }
    }
    // --with takes several values, so its names are checked one by one here rather than through
    // app[name]->as<std::string>().
    for (const std::string& name : batch.withNames) {
        if (name.empty()) {
            Complain("--with was given empty text");
            return kExitUsage;
        }
    }
#ifdef TESSALOOM_CONVERT
    // The convert flags share quiet, verbose and sync with the rest of the program, so they get
    // the values parsed into batch.
    convertFlags.verbose = batch.verbose;
    convertFlags.quiet = batch.quiet;
    convertFlags.sync = batch.sync;
    // A returned status ends the run; nothing means the mix goes on below. The batch options are
    // passed only in batch mode, and null otherwise.
    if (auto status = RunConvertFlags(convertFlags, positionals, batchMode ? &batch : nullptr)) {
        return *status;
    }
#endif
    if (!batchMode) {
        // Pair mode needs exactly three positionals; any other count, including none, is a usage
        // error.
        if (positionals.size() != 3) {
            Complain("give FIRST SECOND OUTPUT, or --with FILE --out-dir DIR INPUT...");
            return kExitUsage;
        }
        // Only quiet, verbose and sync are set; mix, checked and ended stay empty std::functions.
        TwoFileOptions pair;
        pair.quiet = batch.quiet;
        pair.verbose = batch.verbose;
        pair.sync = batch.sync;
        return MixTwoFiles(positionals[0], positionals[1], positionals[2], pair);
    }
    // This check comes after RunConvertFlags, so the convert flags see the batch options before a
    // batch missing --with or --out-dir is refused.
    if (batch.withFile.empty() || batch.outDir.empty()) {
        Complain("a batch needs both --with FILE and --out-dir DIR");
        return kExitUsage;
    }
    if (jobsGiven) {
        // A value WholeNumber refuses and the value 0 both end up as 0, so "0", "abc" and "1025"
        // all draw the same complaint; "-j 8" gives 8.
        const unsigned long long count = WholeNumber(jobs, kMostJobs).value_or(0);
        if (count == 0) {
            Complain("--jobs must be a whole number from 1 to " + std::to_string(kMostJobs) +
                     " (not '" + jobs + "')");
            return kExitUsage;
        }
        batch.jobs = static_cast<unsigned>(count);
    }
    if (!seed.empty()) {
        // The cap is the largest 64-bit value, so "18446744073709551615" is accepted and
        // "18446744073709551616" is refused.
        const std::optional<unsigned long long> value = WholeNumber(seed, 0xFFFFFFFFFFFFFFFFull);
        if (!value) {
            Complain("--seed must be a whole number from 0 to 18446744073709551615 (not '" + seed +
                     "')");
            return kExitUsage;
        }
        // batch.seed is set only when --seed was given and stays empty otherwise.
        batch.seed = *value;
    }
    // ParseShard writes into batch only after both numbers have passed its checks.
    if (shardGiven && !ParseShard(shard, batch.shardIndex, batch.shardCount)) {
        Complain(
            "--shard takes K/N, two whole numbers with 0 <= K < N < 4294967296, for "
            "example 0/4 (not '" +
            shard + "')");
        return kExitUsage;
    }
    // "--ext .wav" means what "--ext wav" means.
    if (batch.extension.starts_with('.') && batch.extension.size() > 1) {
        // Only one leading dot is removed, and a lone "." is left as it is rather than emptied; so
        // ".wav" becomes "wav".
        batch.extension.erase(0, 1);
    }
    // An extension containing a slash, a backslash or a NUL byte is refused; "*" passes, and the
    // message presents it as every file.
    if (batch.extension.empty() || batch.extension.find_first_of("/\\") != std::string::npos ||
        batch.extension.find('\0') != std::string::npos) {
        Complain("--ext takes an extension such as wav (or * for every file), not '" +
                 batch.extension + "'");
        return kExitUsage;
    }
    // With no positionals and no --files-from, the batch has no named or listed inputs whose paths
    // --base could describe.
    if (!batch.base.empty() && batch.filesFrom.empty() && positionals.empty()) {
        Complain("--base describes the inputs' paths; give inputs or --files-from too");
        return kExitUsage;
    }
    if (batch.nullSeparated && batch.filesFrom.empty()) {
        Complain("--null describes the --files-from list; give --files-from too");
        return kExitUsage;
    }
    // The positionals become the batch's inputs, files or folders, in the order given, once all
    // the checks above have passed.
    batch.inputs = positionals;
    return MixBatch(batch);
}

}  // namespace
