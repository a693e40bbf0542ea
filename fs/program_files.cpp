/*
 * Finds the folder holding the program's files by joining the build's relative install path to the
 * executable's folder, falling back to that folder when the joined one is not an existing
 * directory.
 */
#include "fs/program_files.h"

#include <filesystem>
#include <system_error>

#include "fs/path_helpers.h"

#ifndef TESSALOOM_INSTALLED_FILES_RELATIVE
#error "the build defines TESSALOOM_INSTALLED_FILES_RELATIVE"
#endif

namespace tessaloom {

std::string InstalledFilesRelativePath() {
    return TESSALOOM_INSTALLED_FILES_RELATIVE;
}

std::string ProgramFilesFolder(const std::string& programFolder) {
    if (programFolder.empty()) {
        return programFolder;
    }
    try {
        std::filesystem::path installed =
            (ToPath(programFolder) / ToPath(InstalledFilesRelativePath())).lexically_normal();
        // Normalizing a path that ends in a separator leaves an empty filename; the parent drops
        // that separator.
        if (!installed.has_filename()) {
            installed = installed.parent_path();  // no trailing separator
        }
        // The error_code overload turns a missing or unreadable folder into false instead of a
        // throw.
        std::error_code error;
        return std::filesystem::is_directory(installed, error) ? FromPath(installed)
                                                               : programFolder;
    } catch (...) {
        return programFolder;
    }
}

}  // namespace tessaloom
