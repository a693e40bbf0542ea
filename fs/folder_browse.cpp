/*
 * Remembers the start folder in a function-local static so BrowseStartFolder can return it after
 * the dialog closes. The choosing is left to the caller's FolderBrowser, and a chosen folder loses
 * its trailing separators unless it is a root.
 */
#include "fs/folder_browse.h"

#include "fs/path_helpers.h"

namespace tessaloom {
namespace {

std::string& StartFolder() {
    static std::string folder;
    return folder;
}

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// A root keeps its separator ("/", "C:\"); any other folder loses its trailing ones.
std::string WithoutTrailingSeparator(std::string folder) {
    // "/home/a//" becomes "/home/a". A lone "/" stays because the size must exceed 1, and on
    // Windows "C:\" stops at size 3.
    while (folder.size() > 1 && IsSeparator(folder.back())) {
#ifdef _WIN32
        if (folder.size() == 3 && folder[1] == ':') {
            break;
        }
#endif
        folder.pop_back();
    }
    return folder;
}

}  // namespace

std::string BrowseForFolder(FolderBrowser& browser, const std::string& title,
                            const std::string& startFolder) {
    StartFolder() = startFolder;
    // Passes the stored static, so the reference stays valid for BrowseStartFolder.
    std::string chosen = browser.chooseFolder(title, StartFolder());
    // An empty answer means the user cancelled and is returned unchanged.
    return chosen.empty() ? std::string() : WithoutTrailingSeparator(std::move(chosen));
}

const std::string& BrowseStartFolder() {
    return StartFolder();
}

}  // namespace tessaloom
