// tessaloom-mix: mixes WAV files from the command line with the same engine as the program's
// windows: two files into a new one, or one file into every file of a batch.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/convert_flags.h"
#include "cli/modes.h"

namespace {

// "K/N" with 0 <= K < N.
bool ParseShard(const std::string& text, unsigned& index, unsigned& count) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    try {
        std::size_t used = 0;
        const unsigned long k = std::stoul(text.substr(0, slash), &used);
        if (used != slash) {
            return false;
        }
        const std::string rest = text.substr(slash + 1);
        const unsigned long n = std::stoul(rest, &used);
        if (used != rest.size() || n == 0 || k >= n) {
            return false;
        }
        index = static_cast<unsigned>(k);
        count = static_cast<unsigned>(n);
        return true;
    } catch (const std::exception&) {
        return false;
    }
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
        "below the folder named",
        "tessaloom-mix"};
    app.set_version_flag("--version", std::string("tessaloom-mix ") + TESSALOOM_VERSION);
    std::vector<std::string> positionals;
    BatchOptions batch;
    std::string shard;
    app.add_option("FILES", positionals, "FIRST SECOND OUTPUT, or with --with the inputs");
    app.add_option("--with", batch.withFile, "Mix this WAV file into every input");
    app.add_option("--out-dir", batch.outDir, "Folder for the results (created when missing)");
    app.add_option("--jobs,-j", batch.jobs, "Files mixed at once (default: one per core)")
        ->check(CLI::PositiveNumber);
    app.add_option("--ext", batch.extension, "Extension of the files found under folders")
        ->capture_default_str();
    app.add_option("--files-from", batch.filesFrom,
                   "Read inputs from this file, one path a line (\"-\" for standard input)");
    app.add_option("--shard", shard,
                   "K/N: mix only every N-th input of the sorted list, starting at K (0 <= K < N), "
                   "so that N machines share a batch");
    app.add_flag("-q,--quiet", batch.quiet, "Draw no progress");
    ConvertFlags convertFlags;
    AddConvertFlags(app, convertFlags);
    app.footer(
        "Exit status: 0 when everything was mixed, 1 when a mix failed, 2 for a usage error or "
        "an input that is not a WAV file, 130 when interrupted.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    const bool batchMode = !batch.withFile.empty() || !batch.outDir.empty() ||
                           !batch.filesFrom.empty() || !shard.empty() || batch.jobs != 0;
    if (auto status = RunConvertFlags(convertFlags, positionals, batchMode)) {
        return *status;
    }
    if (!batchMode) {
        if (positionals.size() != 3) {
            Complain(
                "give FIRST SECOND OUTPUT, or --with FILE --out-dir DIR INPUT... "
                "(see --help)");
            return kExitUsage;
        }
        return MixTwoFiles(positionals[0], positionals[1], positionals[2], batch.quiet);
    }
    if (batch.withFile.empty() || batch.outDir.empty()) {
        Complain("a batch needs both --with FILE and --out-dir DIR (see --help)");
        return kExitUsage;
    }
    if (!shard.empty() && !ParseShard(shard, batch.shardIndex, batch.shardCount)) {
        Complain("--shard takes K/N with 0 <= K < N, for example 0/4");
        return kExitUsage;
    }
    batch.inputs = positionals;
    return MixBatch(batch);
}
