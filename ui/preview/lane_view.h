// The lanes of the preview window as drawn: one lane's waveform with its full-scale marks and
// the playhead, the time axis under the lanes, and the stretch of time they show with the zoom
// and the scroll bar that move it.
#pragma once

#include <QColor>
#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/preview/preview_lanes.h"

namespace tessaloom::ui {

struct LaneContent;

// How the lanes are drawn. The lane's ground, its edge and centre line, its message and the
// time axis take the palette's roles (Base, Mid, Midlight, Text, WindowText), so that a dark
// palette draws dark lanes; the waves and the marks keep their own colours.
namespace preview_colors {
inline const QColor kFirstWave{0x1F, 0x5F, 0xA8};
inline const QColor kSecondWave{0x2E, 0x8B, 0x57};
inline const QColor kMixWave{0x6A, 0x3D, 0x9A};
inline const QColor kFullScale{0xE0, 0x00, 0x00};
inline const QColor kPlayhead{0xFF, 0x8C, 0x00};
}  // namespace preview_colors
QColor LaneColor(PreviewLane lane);

// A time as the axis labels it, minutes and seconds: "1:05.3", or "1:05.250" when `fine`.
QString TimeText(double seconds, bool fine);

// The visible stretch of time, shared by the lanes and the axis.
struct PreviewTimeline {
    double totalSeconds = 0;
    double startSeconds = 0;
    double visibleSeconds = 0;  // 0: everything
    double playheadSeconds = 0;
    double span() const { return visibleSeconds > 0 ? visibleSeconds : totalSeconds; }

    // Zooms by `factor` (> 1 narrows the view) around the time `aroundSeconds`, no narrower than
    // a few milliseconds and no wider than the whole. False, and nothing changes, when there is
    // nothing to show or the factor is not positive.
    bool zoom(double factor, double aroundSeconds);
    // Takes a new whole length: a view as wide as the whole shows everything, and the view's
    // start is kept inside it.
    void setTotal(double seconds);
};

// The scroll bar under the lanes: its value is the view's start in milliseconds.
class TimelineScrollBar : public QScrollBar {
  public:
    explicit TimelineScrollBar(QWidget* parent);
    // Range, steps and value for `timeline`, without signalling a move.
    void showTimeline(const PreviewTimeline& timeline);
    // The view's start a value of the bar stands for.
    static double startSecondsAt(int value);
    // Scrolls by a wheel's turn (`delta` in eighths of a degree, as Qt gives it).
    void scrollByWheel(int delta);
};

// One lane's waveform, its full-scale marks and the playhead.
class LaneView : public QWidget {
  public:
    LaneView(QWidget* parent, PreviewLane lane, const PreviewTimeline& timeline,
             const LaneContent& content);
    PreviewLane lane() const { return lane_; }
    // The x coordinate of a time, and back.
    double xOf(double seconds) const;
    double secondsAt(double x) const;

    // What the mouse asks for: the playhead moved to a time (a click), a zoom by a factor
    // around a time (the wheel), a scroll by a wheel's turn (the wheel sideways or with Shift).
    std::function<void(double seconds)> playheadMoved;
    std::function<void(double factor, double aroundSeconds)> zoomed;
    std::function<void(int delta)> scrolled;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    PreviewLane lane_;
    const PreviewTimeline& timeline_;
    const LaneContent& content_;
};

// The time axis under the lanes.
class TimeAxis : public QWidget {
  public:
    TimeAxis(QWidget* parent, const PreviewTimeline& timeline);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const PreviewTimeline& timeline_;
};

}  // namespace tessaloom::ui
