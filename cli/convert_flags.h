// The command-line controls of the converted mix: a level per input (or a signal-to-noise ratio
// and a loudness target), the output's length and format, looping the other input, and --info to
// show what the engine sees in a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/numbers.h"

namespace CLI {
class App;
}

namespace tessaloom::cli {

struct BatchOptions;

struct ConvertFlags {
    std::optional<double> gainFirstDb;     // level of the first input, in dB (default: half)
    std::optional<double> gainSecondDb;    // level of the second input
    std::optional<ValueRange> gainWithDb;  // in a batch: level of the --with file
    std::optional<double> gainInputDb;     // in a batch: level of each input
    // "longer", "first" or "second"; in a batch "longer", "input" or "with"
    std::string length;
    bool loop = false;
    std::optional<ValueRange> at;     // seconds from the first input's start to the second's
    bool withStartRandom = false;     // in a batch: the --with file starts at a drawn frame
    std::optional<double> fadeIn;     // seconds of the second input's fade-in
    std::optional<double> fadeOut;    // seconds of the second input's fade-out
    std::optional<ValueRange> snrDb;  // dB of the first input's RMS level above the second's
    std::optional<double> loudness;   // LUFS of the whole mix
    std::string bits;                 // the output's samples: "16", "24", "32" or "float"
    std::optional<int> rate;          // the output's sample rate
    std::optional<int> channels;      // the output's channel count
    bool info = false;
    bool json = false;     // --info as JSON, one object a line
    bool verbose = false;  // where in the mix a step failed, as -v asks
    bool quiet = false;    // no progress bar, as -q asks
    bool sync = false;     // a new result synced too, as --sync asks

    // True when the mix itself is asked to differ from the default.
    bool changeTheMix() const {
        return gainFirstDb || gainSecondDb || gainWithDb || gainInputDb || !length.empty() ||
               loop || at || withStartRandom || fadeIn || fadeOut || snrDb || loudness ||
               !bits.empty() || rate || channels;
    }
};

// Adds the flags, the levels and length to `levelsGroup`, the format to `formatGroup`.
void AddConvertFlags(CLI::App& app, ConvertFlags& flags, const std::string& levelsGroup,
                     const std::string& formatGroup);

// Does what the flags ask for and returns the exit status; nothing when the ordinary two-file
// or batch mode is to run. In a batch (`batch` not null) the flags that change the mix set the
// batch's PairMix, and nothing is returned unless they are wrong.
std::optional<int> RunConvertFlags(const ConvertFlags& flags,
                                   const std::vector<std::string>& positionals,
                                   BatchOptions* batch);

}  // namespace tessaloom::cli
