// The folder-browse dialog: the user picks one folder, starting at a remembered one. The dialog
// itself belongs to the platform; this code only talks to it through FolderBrowser.
#pragma once

#include <string>

namespace tessaloom {

// What the platform offers: a modal folder chooser with a title line that opens with
// `startFolder` selected (nothing selected when it is empty or missing). Returns the chosen
// folder, or empty text when the user cancelled.
class FolderBrowser {
  public:
    virtual ~FolderBrowser() = default;
    virtual std::string chooseFolder(const std::string& title, const std::string& startFolder) = 0;
};

// Shows the folder-browse dialog and returns the chosen folder: a root folder with its separator
// ("/" or "C:\"), any other folder without a trailing separator. Empty text when cancelled.
std::string BrowseForFolder(FolderBrowser& browser, const std::string& title,
                            const std::string& startFolder);

// The start folder of the most recent BrowseForFolder call.
const std::string& BrowseStartFolder();

}  // namespace tessaloom
