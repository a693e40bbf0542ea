// The preview window behind ShowPreview: three lanes (the first file, the second, their mix as
// the engine writes it) on one time axis, a playhead, zoom and scroll, the mix's peak level, and
// play, pause and stop for each lane. This file holds the window itself: its layout, buttons and
// keys, what it does when a pair is shown or a lane played, the files it watches, and where it
// stands (kept in the settings store).
//
// The lanes are drawn by lane_view, read (waveforms, and the mix written by the engine into the
// user's cache folder) by lane_reader on a thread of their own, and played by lane_player. The
// window keeps the mix file it was handed and removes it when the pair changes or it goes.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <optional>

#include "engine/waveform.h"
#include "ui/preview/lane_player.h"
#include "ui/preview/lane_reader.h"
#include "ui/preview/lane_view.h"
#include "ui/preview/preview_lanes.h"

class QFileSystemWatcher;
class QTimer;

namespace tessaloom::ui {

inline constexpr char kPreviewTitle[] = "Preview Mix";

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

    // Places the window where the settings say it stood, or centred over `from`; in either case
    // whole on the screen, also once it is shown with its frame.
    void placeFirstTime(QWidget* from);
    // Writes where it stands into the settings store.
    void storePlace() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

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
    TimelineScrollBar* scroll_;
    TimeAxis* axis_;
    PreviewTimeline timeline_;
    LanePlayer player_;
    PreviewLane current_ = PreviewLane::Mix;
    // Asked to play while the lanes were still being read.
    std::optional<PreviewLane> playWhenReady_;
    // Placed, but not yet shown with the frame that the screen must hold too.
    bool framePending_ = false;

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
