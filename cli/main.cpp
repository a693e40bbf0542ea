// tessaloom-mix: mixes WAV files from the command line with the same engine as the program's
// windows: two files into a new one, or one file into every file of a batch.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/console.h"
#ifdef TESSALOOM_CONVERT
#include "cli/convert_flags.h"
#endif
#include "cli/modes.h"
#include "cli/utf8_arguments.h"

namespace {

// A whole number written with decimal digits only (no sign, no blanks), at most `most`.
bool ParseWholeNumber(const std::string& text, unsigned long long most, unsigned long long& value) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > most) {
            return false;
        }
    }
    return true;
}

// "K/N" with 0 <= K < N, both plain decimal numbers that fit in 32 bits.
bool ParseShard(const std::string& text, unsigned& index, unsigned& count) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    unsigned long long k = 0;
    unsigned long long n = 0;
    constexpr unsigned long long kMost = 0xFFFFFFFFull;
    if (!ParseWholeNumber(text.substr(0, slash), kMost, k) ||
        !ParseWholeNumber(text.substr(slash + 1), kMost, n) || n == 0 || k >= n) {
        return false;
    }
    index = static_cast<unsigned>(k);
    count = static_cast<unsigned>(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessaloom::cli;
    CLI::App app{
        "Mixes WAV files: every sample of a result is the sum of both inputs' samples at half "
        "level, and the result carries the format and length of the input with more sample "
        "data. Inputs are never overwritten.\n\n"
        "  tessaloom-mix FIRST SECOND OUTPUT\n"
        "      mix two files into OUTPUT\n"
        "  tessaloom-mix --with FILE --out-dir DIR [options] INPUT...\n"
        "      mix FILE into every INPUT (a WAV file, or a folder whose WAV files are found in "
        "every folder below it); each result goes to DIR under the input's name, or its path "
        "below the folder named; an input named twice for one result is mixed once",
        "tessaloom-mix"};
    app.set_version_flag("--version", std::string("tessaloom-mix ") + TESSALOOM_VERSION);
    std::vector<std::string> positionals;
    BatchOptions batch;
    std::string shard;
    std::string jobs;
    bool extensionGiven = false;
    app.add_option("FILES", positionals, "FIRST SECOND OUTPUT, or with --with the inputs");
    app.add_option("--with", batch.withFile, "Mix this WAV file into every input");
    app.add_option("--out-dir", batch.outDir, "Folder for the results (created when missing)");
    app.add_option("--jobs,-j", jobs,
                   "Files mixed at once, 1 to " + std::to_string(kMostJobs) +
                       " (default: one per core; never more than there are inputs)");
    app.add_option("--ext", batch.extension,
                   "Extension of the files found under folders (\"wav\" or \".wav\"; matched "
                   "without regard to case, so it also finds TAKE.WAV)")
        ->capture_default_str()
        ->each([&](const std::string&) { extensionGiven = true; });
    app.add_option("--files-from", batch.filesFrom,
                   "Read inputs from this file, one path a line (\"-\" for standard input)");
    app.add_flag("-0,--null", batch.nullSeparated,
                 "The --files-from list ends each path with a NUL byte (find -print0)");
    app.add_flag("-v,--verbose", batch.verbose,
                 "List every path the batch left out, and where in the mix a step failed");
    app.add_option("--shard", shard,
                   "K/N: mix only every N-th input of the sorted list, starting at K (0 <= K < N), "
                   "so that N machines share a batch");
    app.add_flag("-q,--quiet", batch.quiet, "Draw no progress");
    app.add_flag("--sync", batch.sync,
                 "Sync every result to the disk before it takes its name, so that it survives "
                 "a crash or power cut (in a batch one sync per group of files); without it only "
                 "a result that replaces a file is synced");
#ifdef TESSALOOM_CONVERT
    ConvertFlags convertFlags;
    AddConvertFlags(app, convertFlags);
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
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    const bool batchMode = !batch.withFile.empty() || !batch.outDir.empty() ||
                           !batch.filesFrom.empty() || !shard.empty() || !jobs.empty() ||
                           batch.nullSeparated || extensionGiven;
#ifdef TESSALOOM_CONVERT
    convertFlags.verbose = batch.verbose;
    convertFlags.quiet = batch.quiet;
    convertFlags.sync = batch.sync;
    if (auto status = RunConvertFlags(convertFlags, positionals, batchMode ? &batch : nullptr)) {
        return *status;
    }
#endif
    if (!batchMode) {
        if (positionals.size() != 3) {
            Complain(
                "give FIRST SECOND OUTPUT, or --with FILE --out-dir DIR INPUT... "
                "(see --help)");
            return kExitUsage;
        }
        TwoFileOptions pair;
        pair.quiet = batch.quiet;
        pair.verbose = batch.verbose;
        pair.sync = batch.sync;
        return MixTwoFiles(positionals[0], positionals[1], positionals[2], pair);
    }
    if (batch.withFile.empty() || batch.outDir.empty()) {
        Complain("a batch needs both --with FILE and --out-dir DIR (see --help)");
        return kExitUsage;
    }
    if (!jobs.empty()) {
        unsigned long long count = 0;
        if (!ParseWholeNumber(jobs, kMostJobs, count) || count == 0) {
            Complain("--jobs must be a whole number from 1 to " + std::to_string(kMostJobs) +
                     " (not '" + jobs + "')");
            return kExitUsage;
        }
        batch.jobs = static_cast<unsigned>(count);
    }
    if (!shard.empty() && !ParseShard(shard, batch.shardIndex, batch.shardCount)) {
        Complain(
            "--shard takes K/N, two whole numbers with 0 <= K < N < 4294967296, for "
            "example 0/4 (not '" +
            shard + "')");
        return kExitUsage;
    }
    // "--ext .wav" means what "--ext wav" means.
    if (batch.extension.starts_with('.') && batch.extension.size() > 1) {
        batch.extension.erase(0, 1);
    }
    if (batch.extension.empty() || batch.extension.find_first_of("/\\") != std::string::npos ||
        batch.extension.find('\0') != std::string::npos) {
        Complain("--ext takes an extension such as wav (or * for every file), not '" +
                 batch.extension + "'");
        return kExitUsage;
    }
    if (batch.nullSeparated && batch.filesFrom.empty()) {
        Complain("--null describes the --files-from list; give --files-from too");
        return kExitUsage;
    }
    batch.inputs = positionals;
    return MixBatch(batch);
}
