// What the preview window says about its lanes, in one place: each lane's name and caption (its
// file and the file's format), the mix's peak level, the step the reading is at, and which
// stretch of the whole the lanes show.
#pragma once

#include <QString>

#include "ui/preview/preview_lanes.h"

class QLabel;

namespace tessaloom::ui {

struct LaneContent;
struct PreviewTimeline;

// "1st File", "2nd File", "Mix".
QString LaneName(PreviewLane lane);
// The lane's name, its file (for the mix: that it is what Start Mixing writes) and, once read,
// the file's format and length.
QString LaneCaption(PreviewLane lane, const LaneContent& content);
// The mix's peak level in dBFS on `label`, in red where it reaches full scale; nothing until
// the whole mix is read.
void ShowMixPeak(QLabel& label, const LaneContent& mix);
// What the reading does at step `step` (0 and 1 the two files, 2 the mix, 3 reading the mix).
QString ReadingStepText(int step);
// Which stretch of the whole the lanes show; empty when there is nothing to show.
QString ShownStretchText(const PreviewTimeline& timeline);

}  // namespace tessaloom::ui
