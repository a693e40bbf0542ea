// What a window is given when it is made: the platform port, the mix and the callbacks it reports
// through, and the folder whose files lie beside the program.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>

#include "app/platform_port.h"
#include "engine/merge_wave.h"
#include "ui/common/conventions.h"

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

// The filter of the dialogs that pick one WAV file: the "..." buttons and the save dialog.
inline constexpr char kWaveFileFilter[] = "WAVE Files (*.wav)|*.wav";

// The "..." button beside a file box: clears the dialog's file name, shows the open dialog titled
// "Select Wave File" with kWaveFileFilter, and puts the chosen file into `box` (a cancel leaves
// it as it was). A failing step is reported under `location` and the next step runs.
void PickWaveFileInto(CommonDialog& dialog, QLineEdit* box, const QString& location);

// The mix engine's callbacks for a window: each failing step of MergeWave is shown as an error
// report of MergeWave; messages and progress go to the given functions (either may be empty).
MixEvents ReportingMixEvents(std::function<void(int)> progress,
                             std::function<void(const QString&)> message);

// Path text as the engine and the file-system helpers take it (UTF-8, on every system), and back.
std::string LocalPath(const QString& path);
QString FromLocalPath(const std::string& path);

}  // namespace tessaloom
