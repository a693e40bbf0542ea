/*
 * Runs --info. It loads the sound libraries once, then inspects each path in order and prints one
 * line per file, either as words or as a JSON object. Unreadable files are reported and skipped
 * without stopping the rest. It returns kExitUsage when no path is given, kExitFailed when the
 * libraries fail to load or any file is unreadable, and 0 otherwise.
 */
#include "cli/info.h"

#include <cstdio>
#include <iostream>

#include "batch/records.h"
#include "cli/console.h"
#include "cli/modes.h"
#include "engine/describe_format.h"
#include "engine/sound_info.h"
#include "engine/sound_libraries.h"

namespace tessaloom::cli {

int PrintInfo(const std::vector<std::string>& paths, bool json) {
    if (paths.empty()) {
        Complain("--info needs one or more files");
        return kExitUsage;
    }
    // Without the sound libraries nothing can be inspected: that is said once, about the
    // libraries, and no file is called unreadable for it.
    if (std::string missing; !LoadSoundLibraries(&missing)) {
        Complain("--info cannot inspect files: " + missing);
        return kExitFailed;
    }
    // Status stays 0 only when every file is read. One failure marks the whole run as failed but
    // still lets the later files print.
    int status = 0;
    for (const std::string& path : paths) {
        const SoundInfo info = InspectSound(path);
        if (!info.readable) {
            if (json) {
                // An unreadable file's object carries only the path and the problem, with none of
                // the format fields.
                std::printf("{\"path\":%s,\"error\":%s}\n", JsonString(path).c_str(),
                            JsonString(info.problem).c_str());
            } else {
                PrintLine(std::cout, path + ": not readable as sound (" + info.problem + ")");
            }
            status = kExitFailed;
            continue;
        }
        if (json) {
            char seconds[48];
            // Seconds are frames over rate, with six decimals: 96000 frames at 48000 give
            // "2.000000". A rate of 0 gives 0 instead of dividing by zero.
            std::snprintf(
                seconds, sizeof seconds, "%.6f",
                info.sampleRate > 0 ? static_cast<double>(info.frames) / info.sampleRate : 0.0);
            std::string line =
                "{\"path\":" + JsonString(path) + ",\"container\":" + JsonString(info.container) +
                ",\"encoding\":" + JsonString(info.encoding) +
                ",\"rate\":" + std::to_string(info.sampleRate) +
                ",\"channels\":" + std::to_string(info.channels) +
                ",\"frames\":" + std::to_string(info.frames) + ",\"seconds\":" + seconds +
                ",\"data_offset\":" + (info.dataStart ? std::to_string(*info.dataStart) : "null") +
                ",\"chunks\":[";
            for (std::size_t k = 0; k < info.chunks.size(); ++k) {
                // Every chunk object but the first is preceded by a comma. The array and the outer
                // object are closed by the "]}" in the printf below.
                line += (k ? ",{\"id\":" : "{\"id\":") + JsonString(info.chunks[k].id) +
                        ",\"bytes\":" + std::to_string(info.chunks[k].bytes) + "}";
            }
            std::printf("%s]}\n", line.c_str());
            continue;
        }
        std::string line = path + ": " + DescribeFormat(FactsOf(info), FormatWords::kInfo);
        line += info.dataStart ? ", data at byte " + std::to_string(*info.dataStart)
                               : std::string(", data not in a WAV layout");
        // The chunks label is left out entirely when there are none.
        if (!info.chunks.empty()) {
            line += ", chunks:";
            for (const SoundChunk& chunk : info.chunks) {
                line += " " + chunk.id + "(" + std::to_string(chunk.bytes) + ")";
            }
        }
        PrintLine(std::cout, line);
    }
    return status;
}

}  // namespace tessaloom::cli
