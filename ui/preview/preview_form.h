// The preview window behind ShowPreview: three lanes (the first file, the second, their mix as
// the engine writes it) on one time axis, a playhead, zoom and scroll, the mix's peak level, and
// play, pause and stop for each lane.
//
// The waveforms are read on a thread of their own, with progress shown; a new pair of files
// abandons the work for the old one. Each file's waveform is kept per version (size and
// modification time), so showing it again costs nothing. The mix lane is the engine's own
// output: the pair is mixed into a file in the user's cache folder, which the lane draws and
// plays, and which is removed when the pair changes or the window goes.
#pragma once

#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "engine/waveform.h"
#include "ui/preview/lane_player.h"
#include "ui/preview/lane_reader.h"
#include "ui/preview/preview_window.h"

class QFileSystemWatcher;
class QTimer;

namespace tessaloom::ui {

inline constexpr char kPreviewTitle[] = "Preview Mix";

// How the lanes are drawn.
namespace preview_colors {
inline const QColor kBackground{0xFF, 0xFF, 0xFF};
inline const QColor kCentreLine{0xD8, 0xD8, 0xD8};
inline const QColor kFirstWave{0x1F, 0x5F, 0xA8};
inline const QColor kSecondWave{0x2E, 0x8B, 0x57};
inline const QColor kMixWave{0x6A, 0x3D, 0x9A};
inline const QColor kFullScale{0xE0, 0x00, 0x00};
inline const QColor kPlayhead{0xFF, 0x8C, 0x00};
}  // namespace preview_colors
QColor LaneColor(PreviewLane lane);

// The visible stretch of time, shared by the lanes and the axis.
struct PreviewTimeline {
    double totalSeconds = 0;
    double startSeconds = 0;
    double visibleSeconds = 0;  // 0: everything
    double playheadSeconds = 0;
    double span() const { return visibleSeconds > 0 ? visibleSeconds : totalSeconds; }
};

class PreviewWindow;

// One lane's waveform, its full-scale marks and the playhead.
class LaneView : public QWidget {
  public:
    LaneView(PreviewWindow* window, PreviewLane lane);
    PreviewLane lane() const { return lane_; }
    // The x coordinate of a time, and back.
    double xOf(double seconds) const;
    double secondsAt(double x) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    PreviewWindow* window_;
    PreviewLane lane_;
};

// The time axis under the lanes.
class TimeAxis : public QWidget {
  public:
    explicit TimeAxis(PreviewWindow* window);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PreviewWindow* window_;
};

class PreviewWindow : public QWidget {
  public:
    PreviewWindow();
    ~PreviewWindow() override;

    // Shows the pair (the work for another pair is abandoned; the same pair, unchanged on
    // disk, is kept as it is). A file of the pair written anew later is read again.
    void setFiles(const QString& firstFile, const QString& secondFile);
    // Plays a lane from the playhead (once its content is ready, when it is still being read).
    void playLane(PreviewLane lane);
    void togglePause();
    void stopPlaying();

    const LaneContent& content(PreviewLane lane) const;
    const PreviewTimeline& timeline() const { return timeline_; }
    bool loading() const { return reader_.reading(); }
    LanePlayer& player() { return player_; }
    LaneView* laneView(PreviewLane lane) const;
    QPushButton* playButton(PreviewLane lane) const;
    QPushButton* stopButton(PreviewLane lane) const;
    QProgressBar* progressBar() const { return progress_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* peakLabel() const { return peak_; }
    QLabel* captionLabel(PreviewLane lane) const;
    QScrollBar* scrollBar() const { return scroll_; }
    // The lane Space plays and pauses.
    PreviewLane currentLane() const { return current_; }

    // Zoom by `factor` (> 1 narrows the view) around the time `aroundSeconds`.
    void zoom(double factor, double aroundSeconds);
    void showWhole();
    void setPlayhead(double seconds);

    // Places the window where the settings say it stood, or centred over `from`.
    void placeFirstTime(QWidget* from);
    // Writes where it stands into the settings store.
    void storePlace() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startReading();
    void onLaneReady(PreviewLane lane, LaneContent content);
    void onProgress(int step, int percent);
    void onReadingDone();
    void refresh();
    void updateButtons();
    void updateTimeline();
    void tick();
    void setNote(const QString& text);
    void removeMixFile();

    std::array<LaneContent, kLaneCount> lanes_;
    std::array<LaneView*, kLaneCount> views_{};
    std::array<QLabel*, kLaneCount> captions_{};
    std::array<QPushButton*, kLaneCount> playButtons_{};
    std::array<QPushButton*, kLaneCount> stopButtons_{};
    QProgressBar* progress_;
    QLabel* status_;
    QLabel* note_;
    QLabel* peak_;
    QScrollBar* scroll_;
    TimeAxis* axis_;
    PreviewTimeline timeline_;
    LanePlayer player_;
    PreviewLane current_ = PreviewLane::Mix;
    // Asked to play while the lanes were still being read.
    std::optional<PreviewLane> playWhenReady_;

    QString firstFile_;
    QString secondFile_;
    FileVersion firstVersion_;
    FileVersion secondVersion_;
    LaneReader reader_;
    // A file of the pair changed on disk: read again once it has been still for a moment.
    QFileSystemWatcher* watcher_;
    QTimer* changed_;
};

// The program's preview window while there is one.
PreviewWindow* CurrentPreviewWindow();

}  // namespace tessaloom::ui
