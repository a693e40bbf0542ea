// The preview window: the waveforms of the two inputs and of their mix as the engine writes it,
// on one time axis, with playback of each lane. One per program, not modal; the windows reach it
// from their context menus, F5 and double-clicks.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/preview/preview_lanes.h"

namespace tessaloom::ui {
// Shows the program's one preview window (made on first use, non-modal) for the two files and
// brings it to the front. Either name may be empty or name a missing file: its lane says so.
void ShowPreview(QWidget* from, const QString& firstFile, const QString& secondFile);
// As ShowPreview, then starts playing one lane.
void PlayInPreview(QWidget* from, const QString& firstFile, const QString& secondFile,
                   PreviewLane lane);
}  // namespace tessaloom::ui
