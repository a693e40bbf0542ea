/*
 * Draws the preview's lanes and time axis, and keeps the stretch of time they show.
 * PreviewTimeline holds the whole length, the view's start and width, and the playhead. LaneView
 * and TimeAxis read it through a reference and map seconds to pixels from it. A lane hands clicks
 * and wheel turns back through its playheadMoved, zoomed and scrolled callbacks. TimelineScrollBar
 * mirrors the timeline in milliseconds and turns its own moves back into a start time.
 */
#include "ui/preview/lane_view.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/preview/lane_reader.h"

namespace tessaloom::ui {
namespace {

// The narrowest view, in seconds.
constexpr double kNarrowestSeconds = 0.005;

}  // namespace

// Because the switch falls through to the final return, any value other than the two file lanes
// also gets the mix colour.
QColor LaneColor(PreviewLane lane) {
    switch (lane) {
        case PreviewLane::First:
            return preview_colors::kFirstWave;
        case PreviewLane::Second:
            return preview_colors::kSecondWave;
        case PreviewLane::Mix:
            break;
    }
    return preview_colors::kMixWave;
}

// Whole minutes are split off and the seconds are padded with zeros. For example, 65.3 s with
// `fine` false gives "1:05.3" (width 4, one decimal), and 65.25 s with `fine` true gives
// "1:05.250" (width 6, three decimals).
QString TimeText(double seconds, bool fine) {
    const auto minutes = static_cast<int>(seconds / 60);
    const double rest = seconds - minutes * 60.0;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, fine ? 6 : 4, 'f', fine ? 3 : 1,
                                                    QLatin1Char('0'));
}

// ---- the stretch shown ----------------------------------------------------------------------

bool PreviewTimeline::zoom(double factor, double aroundSeconds) {
    const double total = totalSeconds;
    if (total <= 0 || factor <= 0) {
        return false;
    }
    const double oldSpan = span();
    // The lower bound is capped at the total, so a whole shorter than the narrowest view still
    // gives std::clamp a lower bound no greater than its upper one.
    const double newSpan = std::clamp(oldSpan / factor, std::min(kNarrowestSeconds, total), total);
    // Keeps `aroundSeconds` at the same fraction of the view. With the whole 10 s shown, factor 2
    // around 5 s gives a 5 s span starting at 5 - 5 × 5 / 10 = 2.5 s. The start is not clamped
    // here, so the caller follows with setTotal.
    startSeconds = aroundSeconds - (aroundSeconds - startSeconds) * newSpan / oldSpan;
    visibleSeconds = newSpan >= total ? 0 : newSpan;
    return true;
}

void PreviewTimeline::setTotal(double seconds) {
    totalSeconds = seconds;
    if (visibleSeconds >= seconds) {
        visibleSeconds = 0;
    }
    // The clamp comes after visibleSeconds may have been reset, so span() is already the new
    // width. For example, a 4 s view starting at 8 s in a 10 s whole moves to start at 6 s.
    startSeconds = std::clamp(startSeconds, 0.0, std::max(0.0, seconds - span()));
}

TimelineScrollBar::TimelineScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

void TimelineScrollBar::showTimeline(const PreviewTimeline& timeline) {
    // Everything is in milliseconds, and the range runs to the last start that still fits the
    // view. A 10 s whole with a 2.5 s view gives range 7500, page step 2500 and single step 250; a
    // view showing everything gives range 0 and a disabled bar.
    const int range =
        static_cast<int>(std::lround((timeline.totalSeconds - timeline.span()) * 1000));
    // The window's valueChanged handler writes the start back and refreshes, and this call must
    // not trigger that.
    const QSignalBlocker block(this);
    setRange(0, std::max(range, 0));
    setPageStep(std::max(1, static_cast<int>(std::lround(timeline.span() * 1000))));
    setSingleStep(std::max(1, pageStep() / 10));
    setValue(static_cast<int>(std::lround(timeline.startSeconds * 1000)));
    setEnabled(range > 0);
}

double TimelineScrollBar::startSecondsAt(int value) {
    return value / 1000.0;
}

void TimelineScrollBar::scrollByWheel(int delta) {
    // One wheel notch (120) moves a tenth of a page, which is the single step: 120 × 2500 / 1200 =
    // 250 ms. Turning forward moves earlier. This setValue is not blocked, so the window's handler
    // takes the new start.
    setValue(value() - delta * pageStep() / 1200);
}

// ---- the lanes ------------------------------------------------------------------------------

namespace {

// A lane shows a picture of its sound to assistive technology: a graphic, named by the window.
QAccessibleInterface* LaneAccessible(const QString& /*className*/, QObject* object) {
    auto* lane = dynamic_cast<LaneView*>(object);
    return lane != nullptr ? new QAccessibleWidget(lane, QAccessible::Graphic) : nullptr;
}

}  // namespace

// The lane keeps references to the timeline and to its content. Both must outlive it and be
// changed in place for the next paint to show them.
LaneView::LaneView(QWidget* parent, PreviewLane lane, const PreviewTimeline& timeline,
                   const LaneContent& content)
    : QWidget(parent), lane_(lane), timeline_(timeline), content_(content) {
    // Installs the accessibility factory once per process, when the first lane is built.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(LaneAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("Lane%1").arg(LaneIndex(lane) + 1));
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double LaneView::xOf(double seconds) const {
    const PreviewTimeline& t = timeline_;
    return t.span() > 0 ? (seconds - t.startSeconds) * width() / t.span() : 0.0;
}

double LaneView::secondsAt(double x) const {
    const PreviewTimeline& t = timeline_;
    return t.startSeconds + (width() > 0 ? x * t.span() / width() : 0.0);
}

void LaneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const QPalette& colors = palette();
    painter.fillRect(rect(), colors.color(QPalette::Base));
    painter.setPen(colors.color(QPalette::Mid));
    painter.drawRect(0, 0, w - 1, h - 1);
    const double middle = h / 2.0;
    // The wave may use all but 3 pixels at the top and bottom. In an 80-pixel lane the centre is
    // at 40 and full scale reaches 37 pixels either way.
    const double half = h / 2.0 - 3;
    painter.setPen(colors.color(QPalette::Midlight));
    painter.drawLine(1, static_cast<int>(middle), w - 2, static_cast<int>(middle));

    const LaneContent& content = content_;
    const PreviewTimeline& t = timeline_;
    if (content.wave && content.wave->layout.sampleRate > 0 && t.span() > 0) {
        const double rate = content.wave->layout.sampleRate;
        const PeakColumns columns =
            ViewColumns(content.wave->columns, t.startSeconds * rate, t.span() * rate / w, w);
        const QColor color = LaneColor(lane_);
        for (int x = 0; x < w; ++x) {
            const float low = columns.low[static_cast<std::size_t>(x)];
            const float high = columns.high[static_cast<std::size_t>(x)];
            if (low > high) {
                continue;  // past the end of the file
            }
            // Values are clamped to full scale and drawn upward for positive: a high of 0.5 in an
            // 80-pixel lane lands at round(40 - 18.5) = 22.
            const int top =
                static_cast<int>(std::lround(middle - std::clamp(high, -1.0f, 1.0f) * half));
            const int bottom =
                static_cast<int>(std::lround(middle - std::clamp(low, -1.0f, 1.0f) * half));
            const bool full = columns.fullScale[static_cast<std::size_t>(x)] != 0;
            painter.setPen(full ? preview_colors::kFullScale : color);
            painter.drawLine(x, top, x, bottom);
            if (full) {
                // The full-scale mark: a red tick on both edges of the lane.
                painter.drawLine(x, 1, x, 6);
                painter.drawLine(x, h - 7, x, h - 2);
            }
        }
    }
    if (!content.message.isEmpty()) {
        painter.setPen(colors.color(QPalette::Text));
        painter.drawText(rect().adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap,
                         content.message);
    }
    if (t.span() > 0) {
        // Kept a pixel inside the lane, so that a playhead at either end shows whole.
        const double x = std::clamp(xOf(t.playheadSeconds), 1.0, w - 1.0);
        if (t.playheadSeconds >= t.startSeconds && t.playheadSeconds <= t.startSeconds + t.span()) {
            painter.setPen(QPen(preview_colors::kPlayhead, 2));
            painter.drawLine(QPointF(x, 0), QPointF(x, h));
        }
    }
}

void LaneView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && playheadMoved) {
        playheadMoved(secondsAt(event->position().x()));
    }
}

void LaneView::wheelEvent(QWheelEvent* event) {
    const QPoint steps = event->angleDelta();
    // Shift or a sideways turn scrolls, using the horizontal delta when there is one. A plain
    // vertical turn zooms around the time under the pointer by 1.25 per notch (delta 120), so a
    // notch back gives 0.8.
    if (event->modifiers() & Qt::ShiftModifier || steps.x() != 0) {
        if (scrolled) {
            scrolled(steps.x() != 0 ? steps.x() : steps.y());
        }
    } else if (steps.y() != 0) {
        if (zoomed) {
            zoomed(std::pow(1.25, steps.y() / 120.0), secondsAt(event->position().x()));
        }
    }
    event->accept();
}

// ---- the time axis --------------------------------------------------------------------------

TimeAxis::TimeAxis(QWidget* parent, const PreviewTimeline& timeline)
    : QWidget(parent), timeline_(timeline) {
    setObjectName(QStringLiteral("TimeAxis"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TimeAxis::sizeHint() const {
    return {200, fontMetrics().height() + 8};
}

void TimeAxis::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const PreviewTimeline& t = timeline_;
    if (t.span() <= 0) {
        return;
    }
    const int w = width();
    // A step between labels of 1, 2 or 5 times a power of ten seconds, about 90 pixels apart.
    const double wanted = t.span() * 90.0 / std::max(w, 1);
    // A 10 s view 900 pixels wide wants 1 s between labels, so the step is 1 s. A 30 s view 600
    // pixels wide wants 4.5 s; its power of ten is 1, and the first factor reaching 4.5 is 5, so
    // the step is 5 s.
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (step * factor >= wanted) {
            step *= factor;
            break;
        }
    }
    const bool fine = step < 0.1;
    painter.setPen(palette().color(QPalette::WindowText));
    for (double at = std::ceil(t.startSeconds / step) * step; at <= t.startSeconds + t.span();
         at += step) {
        const double x = (at - t.startSeconds) * w / t.span();
        painter.drawLine(QPointF(x, 0), QPointF(x, 4));
        const QString label = TimeText(at, fine);
        const int labelWidth = painter.fontMetrics().horizontalAdvance(label);
        const double left = std::clamp(x - labelWidth / 2.0, 0.0, double(w - labelWidth));
        painter.drawText(QPointF(left, 4 + painter.fontMetrics().ascent()), label);
    }
}

}  // namespace tessaloom::ui
