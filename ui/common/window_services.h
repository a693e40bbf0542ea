// What a window is given when it is made: the platform port, the mix and the callbacks it reports
// through, and the folder whose files lie beside the program.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/platform_port.h"
#include "app/window_conventions.h"
#include "engine/merge_wave.h"
#include "fs/folder_browse.h"

namespace tessaloom {

using MergeFunction = std::function<MixResult(const std::string&, const std::string&,
                                              const std::string&, const MixEvents&)>;

struct WindowServices {
    PlatformPort* port = nullptr;
    MergeFunction mergeWave = MergeWave;
    QString programFolder = ApplicationFolder();

    // A file beside the program; `relative` uses "/".
    QString beside(const QString& relative) const;
};

// The folder-browse dialog through the platform port.
class PortFolderBrowser : public FolderBrowser {
  public:
    explicit PortFolderBrowser(PlatformPort& port) : port_(port) {}
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;

  private:
    PlatformPort& port_;
};

// The mix engine's callbacks for a window: each failing step of MergeWave is shown as an error
// report of MergeWave; messages and progress go to the given functions (either may be empty).
MixEvents ReportingMixEvents(std::function<void(int)> progress,
                             std::function<void(const QString&)> message);

// Path text as the engine and the file-system helpers take it (UTF-8, on every system), and back.
std::string LocalPath(const QString& path);
QString FromLocalPath(const std::string& path);

}  // namespace tessaloom
