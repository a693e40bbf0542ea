// Where the files the program expects beside itself lie (the samples, the hand cursor, the skin).
//
// In the build tree they lie in the executable's own folder. An installed program keeps them in
// the platform's data folder instead ("share/tessaloom" beside "bin"): when that folder exists,
// seen from the executable's folder, it is the one. docs/architecture.md, "Files beside the
// program", states the rule.
#pragma once

#include <string>

namespace tessaloom {

// The installed data folder relative to the folder of the installed executables, as the build
// installs it ("../share/tessaloom" for the usual layout).
std::string InstalledFilesRelativePath();

// The folder holding the program's files for an executable in `programFolder` (no trailing
// separator): the installed data folder when it exists, `programFolder` otherwise. The answer
// carries no trailing separator either. Never throws.
std::string ProgramFilesFolder(const std::string& programFolder);

}  // namespace tessaloom
