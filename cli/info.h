// tessaloom-mix --info: what the engine sees in sound files.
#pragma once

#include <string>
#include <vector>

namespace tessaloom::cli {

// One line a file: what the engine sees in it (container, encoding, rate, channels, length,
// where its samples lie, its chunks), in words or as a JSON object. Returns the exit status.
int PrintInfo(const std::vector<std::string>& paths, bool json);

}  // namespace tessaloom::cli
