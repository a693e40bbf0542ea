// What a window is given when it is made: the platform port, the mix, and the folder whose
// files lie beside the program.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/platform_port.h"
#include "app/window_conventions.h"
#include "engine/merge_wave.h"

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

// Path text as the engine and the file-system helpers take it, and back.
std::string LocalPath(const QString& path);
QString FromLocalPath(const std::string& path);

}  // namespace tessaloom
