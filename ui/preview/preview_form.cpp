/*
 * Runs the preview window: three lanes showing two files and their mix, each with play and stop
 * buttons, above a time axis and a scroll bar. The window owns the shared timeline and the lanes'
 * contents, and the lane views and the axis read these by reference. So every change is made on
 * those members and followed by refresh or a repaint. setFiles hands a pair to the LaneReader,
 * whose callbacks fill the lanes one by one and widen the timeline. LanePlayer plays one lane at a
 * time while a timer moves the playhead, and a file watcher re-reads the pair once changes settle.
 */
#include "ui/preview/preview_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings.h"
#include "fs/failure.h"
#include "ui/common/components.h"
#include "ui/common/conventions.h"
#include "ui/common/window_services.h"
#include "ui/preview/lane_captions.h"

namespace tessaloom::ui {
namespace {

// How often the playhead moves while a lane plays.
constexpr int kTickMilliseconds = 30;
// How long a changed file must stay still before it is read again.
constexpr int kSettleMilliseconds = 400;

// Tracks the last window built. The QPointer turns null when that window is destroyed, so
// CurrentPreviewWindow then returns nullptr.
QPointer<PreviewWindow> gWindow;

// What a lane shows, as its controls' accessible names say it.
QString LaneSubject(PreviewLane lane) {
    switch (lane) {
        case PreviewLane::First:
            return QStringLiteral("the 1st file");
        case PreviewLane::Second:
            return QStringLiteral("the 2nd file");
        case PreviewLane::Mix:
            break;
    }
    return QStringLiteral("the mix");
}

}  // namespace

PreviewWindow* CurrentPreviewWindow() {
    return gWindow.data();
}

PreviewWindow::PreviewWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(QString::fromLatin1(kPreviewTitle));
    setWindowIcon(ApplicationIcon());
    // The program ends with its main window, whether or not the preview is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("PreviewProgress"));
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(220);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("PreviewStatus"));
    top->addWidget(progress_);
    top->addWidget(status_, 1);
    progress_->setAccessibleName(QStringLiteral("Progress of reading the files"));
    progress_->setToolTip(QStringLiteral("Progress of reading the files"));
    // The buttons are reached with Tab and pressed with Enter. Space stays the window's: it
    // plays and pauses (the window's shortcut comes before a focused button's key).
    auto makeButton = [this](const QString& caption, const QString& name,
                             const QString& accessibleName, const QString& toolTip) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(true);
        button->setAccessibleName(accessibleName);
        button->setToolTip(toolTip);
        return button;
    };
    QPushButton* zoomIn = makeButton(QStringLiteral("Zoom In"), QStringLiteral("ZoomIn"),
                                     QStringLiteral("Zoom in"), QStringLiteral("Zoom in (+)"));
    QPushButton* zoomOut = makeButton(QStringLiteral("Zoom Out"), QStringLiteral("ZoomOut"),
                                      QStringLiteral("Zoom out"), QStringLiteral("Zoom out (-)"));
    QPushButton* whole = makeButton(QStringLiteral("Whole"), QStringLiteral("ZoomWhole"),
                                    QStringLiteral("Show the whole length"),
                                    QStringLiteral("Show the whole length of the files"));
    top->addWidget(zoomIn);
    top->addWidget(zoomOut);
    top->addWidget(whole);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // Each lane takes two grid rows, its caption over its view, with its buttons in column 0
    // beside the view. Only the view rows stretch, so extra height goes to the waveforms.
    for (int i = 0; i < kLaneCount; ++i) {
        const auto lane = static_cast<PreviewLane>(i);
        captions_[i] = new QLabel(this);
        captions_[i]->setObjectName(QStringLiteral("LaneCaption%1").arg(i + 1));
        captions_[i]->setTextFormat(Qt::PlainText);
        // A long name is cut at the window's edge rather than widening the window.
        captions_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* buttons = new QVBoxLayout;
        const QString what = LaneSubject(lane);
        playButtons_[i] = makeButton(QStringLiteral("Play"), QStringLiteral("Play%1").arg(i + 1),
                                     QStringLiteral("Play or pause ") + what,
                                     QStringLiteral("Play or pause this lane (%1)").arg(i + 1));
        stopButtons_[i] =
            makeButton(QStringLiteral("Stop"), QStringLiteral("Stop%1").arg(i + 1),
                       QStringLiteral("Stop ") + what, QStringLiteral("Stop playing (Esc)"));
        buttons->addWidget(playButtons_[i]);
        buttons->addWidget(stopButtons_[i]);
        buttons->addStretch(1);
        // The view holds references to timeline_ and to this lane's entry of lanes_. Both are
        // therefore updated in place from here on and never moved to new storage.
        views_[i] = new LaneView(this, lane, timeline_, lanes_[i]);
        views_[i]->setAccessibleName(QStringLiteral("Waveform of ") + what);
        views_[i]->setToolTip(
            QStringLiteral("Click to move the playhead here; the mouse wheel zooms"));
        views_[i]->playheadMoved = [this](double seconds) { setPlayhead(seconds); };
        views_[i]->zoomed = [this](double factor, double aroundSeconds) {
            zoom(factor, aroundSeconds);
        };
        views_[i]->scrolled = [this](int delta) { scroll_->scrollByWheel(delta); };
        if (lane == PreviewLane::Mix) {
            peak_ = new QLabel(this);
            peak_->setObjectName(QStringLiteral("MixPeak"));
            auto* captionRow = new QHBoxLayout;
            captionRow->addWidget(captions_[i], 1);
            captionRow->addWidget(peak_);
            grid->addLayout(captionRow, 2 * i, 1);
        } else {
            grid->addWidget(captions_[i], 2 * i, 1);
        }
        grid->addLayout(buttons, 2 * i + 1, 0);
        grid->addWidget(views_[i], 2 * i + 1, 1);
        grid->setRowStretch(2 * i + 1, 1);
        connect(playButtons_[i], &QPushButton::clicked, this, [this, lane] {
            // A click on the lane that is playing or paused pauses or resumes it. current_ is set
            // first, because it is the lane Space plays once play has stopped. Any other lane is
            // started afresh.
            if (player_.lane() == LaneIndex(lane) &&
                player_.state() != LanePlayer::State::Stopped) {
                current_ = lane;
                togglePause();
            } else {
                playLane(lane);
            }
        });
        connect(stopButtons_[i], &QPushButton::clicked, this, [this] { stopPlaying(); });
    }
    axis_ = new TimeAxis(this, timeline_);
    // The axis and the scroll bar take the two rows below the last lane, in the views' column, so
    // their times line up with the waveforms.
    grid->addWidget(axis_, 2 * kLaneCount, 1);
    scroll_ = new TimelineScrollBar(this);
    scroll_->setObjectName(QStringLiteral("PreviewScroll"));
    scroll_->setFocusPolicy(Qt::TabFocus);
    scroll_->setAccessibleName(QStringLiteral("Position in time"));
    scroll_->setToolTip(QStringLiteral("Scroll through the files' time"));
    grid->addWidget(scroll_, 2 * kLaneCount + 1, 1);
    layout->addLayout(grid, 1);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("PreviewNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("color: #8a4b00;"));
    layout->addWidget(note_);
    auto* keys = new QLabel(
        QStringLiteral("Keys: 1, 2, 3 play a lane; Space pauses and resumes; Esc stops; + and - "
                       "zoom in and out; Tab moves between the buttons. Click a lane to move the "
                       "playhead; the mouse wheel zooms."),
        this);
    keys->setObjectName(QStringLiteral("PreviewKeys"));
    keys->setForegroundRole(QPalette::PlaceholderText);
    keys->setWordWrap(true);
    layout->addWidget(keys);

    // Zooms around the middle of the view.
    auto zoomBy = [this](double factor) {
        // Zooms around the middle of the view: a 4 s view starting at 2 s keeps 4 s in place.
        // Factor 2 halves the width and 0.5 doubles it.
        return [this, factor] { zoom(factor, timeline_.startSeconds + timeline_.span() / 2); };
    };
    connect(zoomIn, &QPushButton::clicked, this, zoomBy(2.0));
    connect(zoomOut, &QPushButton::clicked, this, zoomBy(0.5));
    connect(whole, &QPushButton::clicked, this, [this] { showWhole(); });
    // The bar's own moves set the start. showTimeline blocks the bar's signals, so updating the
    // bar from the timeline does not come back here.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        timeline_.startSeconds = TimelineScrollBar::startSecondsAt(value);
        refresh();
    });
    auto shortcut = [this](QKeySequence key, std::function<void()> action) {
        auto* s = new QShortcut(key, this);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::Key_Space), [this] { togglePause(); });
    shortcut(QKeySequence(Qt::Key_1), [this] { playLane(PreviewLane::First); });
    shortcut(QKeySequence(Qt::Key_2), [this] { playLane(PreviewLane::Second); });
    shortcut(QKeySequence(Qt::Key_3), [this] { playLane(PreviewLane::Mix); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { stopPlaying(); });
    shortcut(QKeySequence(Qt::Key_Plus), zoomBy(2.0));
    shortcut(QKeySequence(Qt::Key_Minus), zoomBy(0.5));

    // When the player finishes, a non-empty note is shown, and the buttons and lanes are redrawn
    // for the new state.
    player_.finished = [this](const QString& note) {
        if (!note.isEmpty()) {
            setNote(note);
        }
        updateButtons();
        refresh();
    };
    // The ticker runs for the window's whole life; tick does nothing unless a lane is playing.
    auto* ticker = new QTimer(this);
    ticker->setInterval(kTickMilliseconds);
    connect(ticker, &QTimer::timeout, this, [this] { tick(); });
    ticker->start();

    watcher_ = new QFileSystemWatcher(this);
    changed_ = new QTimer(this);
    changed_->setSingleShot(true);
    changed_->setInterval(kSettleMilliseconds);
    // Each change restarts the single-shot timer, so a burst of writes gives one re-read 400 ms
    // after the last. The re-read goes through setFiles, which returns at once when neither file's
    // version changed, as when some other file in a watched folder changed.
    connect(watcher_, &QFileSystemWatcher::fileChanged, changed_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, changed_, qOverload<>(&QTimer::start));
    connect(changed_, &QTimer::timeout, this, [this] { setFiles(firstFile_, secondFile_); });

    reader_.laneReady = [this](PreviewLane lane, LaneContent content) {
        onLaneReady(lane, std::move(content));
    };
    reader_.progressed = [this](int step, int percent) { onProgress(step, percent); };
    reader_.finished = [this] { onReadingDone(); };

    // Shows the no-audio note, if there is one, from the start; an empty note hides the label.
    setNote(NoAudioOutputNote());
    updateButtons();
    gWindow = this;
}

PreviewWindow::~PreviewWindow() {
    // The player is stopped before the mix lane's source is dropped and its file removed, since
    // play was handed that source.
    player_.stop();
    reader_.cancel();
    removeMixFile();
}

const LaneContent& PreviewWindow::content(PreviewLane lane) const {
    return lanes_[LaneIndex(lane)];
}
LaneView* PreviewWindow::laneView(PreviewLane lane) const {
    return views_[LaneIndex(lane)];
}
QPushButton* PreviewWindow::playButton(PreviewLane lane) const {
    return playButtons_[LaneIndex(lane)];
}
QPushButton* PreviewWindow::stopButton(PreviewLane lane) const {
    return stopButtons_[LaneIndex(lane)];
}
QLabel* PreviewWindow::captionLabel(PreviewLane lane) const {
    return captions_[LaneIndex(lane)];
}

void PreviewWindow::setNote(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

void PreviewWindow::setFiles(const QString& firstFile, const QString& secondFile) {
    const FileVersion first = VersionOf(LocalPath(firstFile));
    const FileVersion second = VersionOf(LocalPath(secondFile));
    if (reader_.started() && firstFile == firstFile_ && secondFile == secondFile_ &&
        first == firstVersion_ && second == secondVersion_) {
        return;  // the same pair, unchanged: what is shown (or being read) stays
    }
    // Anything else starts over. Play and any waiting play are dropped, the old reading is
    // abandoned, the window's mix file is removed, and the timeline is reset, so zoom, scroll and
    // playhead return to the start.
    player_.stop();
    playWhenReady_.reset();
    reader_.cancel();
    removeMixFile();
    firstFile_ = firstFile;
    secondFile_ = secondFile;
    firstVersion_ = first;
    secondVersion_ = second;
    timeline_ = {};
    // Watched: the files, and their folders (a file written anew under its name, or one that
    // appears, shows there).
    if (!watcher_->files().isEmpty()) {
        // All old paths go first, since the new pair may lie in other folders.
        watcher_->removePaths(watcher_->files());
    }
    if (!watcher_->directories().isEmpty()) {
        watcher_->removePaths(watcher_->directories());
    }
    for (const QString& file : {firstFile, secondFile}) {
        if (!file.isEmpty()) {
            // A file is watched only while it exists; a missing one is noticed through its folder.
            if (QFileInfo::exists(file)) {
                watcher_->addPath(file);
            }
            const QString folder = QFileInfo(file).absolutePath();
            // When both files are in one folder, the folder is added only once.
            if (QFileInfo(folder).isDir() && !watcher_->directories().contains(folder)) {
                watcher_->addPath(folder);
            }
        }
    }
    startReading();
}

void PreviewWindow::removeMixFile() {
    LaneContent& mix = lanes_[LaneIndex(PreviewLane::Mix)];
    mix.source.reset();
    // The window removes the mix file it took over from the reader. Clearing the lane afterwards
    // empties its path, so a later call, such as the destructor's after setFiles, removes nothing.
    if (!mix.path.isEmpty()) {
        QFile::remove(mix.path);
    }
    mix = {};
}

void PreviewWindow::startReading() {
    const QString reading = QStringLiteral("Reading…");
    // Each lane starts with its path and a progress message. The mix lane has no path until the
    // reader hands over its file.
    lanes_[LaneIndex(PreviewLane::First)] = {firstFile_, reading, {}, {}};
    lanes_[LaneIndex(PreviewLane::Second)] = {secondFile_, reading, {}, {}};
    lanes_[LaneIndex(PreviewLane::Mix)] = {{}, QStringLiteral("Mixing…"), {}, {}};
    progress_->setValue(0);
    progress_->setVisible(true);
    status_->setText(ReadingStepText(0));
    reader_.start(firstFile_, secondFile_);
    refresh();
}

void PreviewWindow::onProgress(int step, int percent) {
    progress_->setValue(percent);
    status_->setText(ReadingStepText(step));
}

void PreviewWindow::onLaneReady(PreviewLane lane, LaneContent content) {
    // Each lane that arrives may lengthen the whole, so the timeline and scroll bar are updated
    // before a waiting play reads the playhead.
    lanes_[LaneIndex(lane)] = std::move(content);
    updateTimeline();
    // A lane asked for while it was still loading starts now. The request is cleared before
    // playLane, which may set it again if the lane still holds nothing to play while reading goes
    // on.
    if (playWhenReady_ && *playWhenReady_ == lane) {
        const PreviewLane wanted = *playWhenReady_;
        playWhenReady_.reset();
        playLane(wanted);
    }
    refresh();
}

void PreviewWindow::onReadingDone() {
    progress_->setValue(100);
    progress_->setVisible(false);
    status_->setText(QString());
    // A lane asked for that never became playable is forgotten once reading ends.
    playWhenReady_.reset();
    refresh();
}

void PreviewWindow::updateTimeline() {
    // The whole is the longest wave: files of 10 s and 12 s with a 12 s mix give 12 s, and with no
    // wave yet the whole is 0.
    double total = 0;
    for (const LaneContent& lane : lanes_) {
        if (lane.wave) {
            total = std::max(total, lane.wave->layout.seconds());
        }
    }
    timeline_.setTotal(total);
    scroll_->showTimeline(timeline_);
}

void PreviewWindow::zoom(double factor, double aroundSeconds) {
    // timeline_.zoom leaves the start unclamped, so updateTimeline's setTotal pulls it back
    // inside. For example, zooming a 4 s view at 0 s of a 10 s whole out by 0.5 around 1 s gives
    // start 1 - 1 × 8 / 4 = -1, which is clamped to 0.
    if (timeline_.zoom(factor, aroundSeconds)) {
        updateTimeline();
        refresh();
    }
}

void PreviewWindow::showWhole() {
    timeline_.visibleSeconds = 0;
    timeline_.startSeconds = 0;
    updateTimeline();
    refresh();
}

void PreviewWindow::setPlayhead(double seconds) {
    // A playing or paused lane is restarted at the new time through playLane, which reads the
    // playhead.
    timeline_.playheadSeconds = std::clamp(seconds, 0.0, timeline_.totalSeconds);
    if (player_.state() != LanePlayer::State::Stopped) {
        playLane(static_cast<PreviewLane>(player_.lane()));
    }
    refresh();
}

void PreviewWindow::playLane(PreviewLane lane) {
    // current_ is kept even when nothing plays, so Space later tries this lane again.
    current_ = lane;
    const LaneContent& content = lanes_[LaneIndex(lane)];
    if (!content.source || !content.wave) {
        // While reading goes on, the request waits for onLaneReady; otherwise the user is told the
        // lane is empty.
        if (loading()) {
            playWhenReady_ = lane;
        } else {
            setNote(QStringLiteral("The lane \"%1\" holds nothing to play.").arg(LaneName(lane)));
        }
        updateButtons();
        return;
    }
    const SoundLayout& layout = content.wave->layout;
    // The playhead becomes a frame: 2.5 s at 44100 Hz is frame 110250. A playhead past this lane's
    // end, as when the other file is longer, starts the lane from 0 instead.
    auto start =
        static_cast<std::uint64_t>(std::max(0.0, timeline_.playheadSeconds) * layout.sampleRate);
    if (start >= layout.frames) {
        start = 0;
        timeline_.playheadSeconds = 0;
    }
    const QString problem = player_.play(LaneIndex(lane), content.source, layout, start);
    // An empty problem brings back the standing no-audio note, replacing any earlier problem.
    setNote(problem.isEmpty() ? NoAudioOutputNote() : problem);
    updateButtons();
    refresh();
}

void PreviewWindow::togglePause() {
    switch (player_.state()) {
        case LanePlayer::State::Playing:
            player_.pause();
            break;
        case LanePlayer::State::Paused:
            player_.resume();
            break;
        case LanePlayer::State::Stopped:
            // From Stopped, Space plays the lane last chosen; playLane updates the buttons itself.
            playLane(current_);
            return;
    }
    updateButtons();
}

void PreviewWindow::stopPlaying() {
    player_.stop();
    // Stopping also drops a play waiting for a lane to load.
    playWhenReady_.reset();
    updateButtons();
    refresh();
}

void PreviewWindow::tick() {
    if (player_.state() == LanePlayer::State::Playing && player_.sampleRate() > 0) {
        // The playhead follows the player's frame: frame 88200 at 44100 Hz is 2 s. Only the lanes
        // are repainted on each tick.
        timeline_.playheadSeconds =
            static_cast<double>(player_.currentFrame()) / player_.sampleRate();
        for (LaneView* view : views_) {
            view->update();
        }
    }
}

void PreviewWindow::updateButtons() {
    // An empty no-audio note means sound can be played.
    const bool audio = NoAudioOutputNote().isEmpty();
    for (int i = 0; i < kLaneCount; ++i) {
        const bool active = player_.lane() == i && player_.state() != LanePlayer::State::Stopped;
        const bool playing = player_.lane() == i && player_.state() == LanePlayer::State::Playing;
        playButtons_[i]->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        // Play stays enabled while reading goes on, so a click can wait for a lane not yet read.
        // Stop is enabled only for the lane that is playing or paused.
        playButtons_[i]->setEnabled(audio && (lanes_[i].source || loading()));
        stopButtons_[i]->setEnabled(active);
    }
}

void PreviewWindow::refresh() {
    for (int i = 0; i < kLaneCount; ++i) {
        captions_[i]->setText(LaneCaption(static_cast<PreviewLane>(i), lanes_[i]));
        // The tooltip shows the lane's full path, since the caption may be cut at the window's
        // edge.
        captions_[i]->setToolTip(QDir::toNativeSeparators(lanes_[i].path));
    }
    ShowMixPeak(*peak_, lanes_[LaneIndex(PreviewLane::Mix)]);
    // While reading, the status line keeps the reading step shown by onProgress.
    if (!loading()) {
        // What the lanes show of the whole length.
        if (const QString shown = ShownStretchText(timeline_); shown.isEmpty()) {
            status_->clear();
        } else {
            status_->setText(shown);
        }
    }
    updateButtons();
    for (LaneView* view : views_) {
        view->update();
    }
    axis_->update();
}

void PreviewWindow::placeFirstTime(QWidget* from) {
    // showEvent checks the place once more the next time the window is shown.
    framePending_ = true;
    bool ok[4] = {};
    // toInt leaves its ok flag false for a value that is not a whole number, and the stored place
    // is then not used.
    const int left = GetSetting(QString::fromLatin1(setting_keys::kPreviewLeft)).toInt(&ok[0]);
    const int top = GetSetting(QString::fromLatin1(setting_keys::kPreviewTop)).toInt(&ok[1]);
    const int width = GetSetting(QString::fromLatin1(setting_keys::kPreviewWidth)).toInt(&ok[2]);
    const int height = GetSetting(QString::fromLatin1(setting_keys::kPreviewHeight)).toInt(&ok[3]);
    const QRect stored(left, top, width, height);
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        onScreen = onScreen || screen->availableGeometry().intersects(stored);
    }
    // A place kept from a larger screen, or a size the layout needs more room for, is brought
    // onto the screen as the batch window is.
    if (ok[0] && ok[1] && ok[2] && ok[3] && width >= 200 && height >= 200 && onScreen) {
        KeepOnScreen(this, stored);
        return;
    }
    // Otherwise the window takes 900 by 560 pixels, or more if the layout needs it. It is centred
    // over the window it was opened from when there is one.
    resize(QSize(900, 560).expandedTo(minimumSizeHint()));
    if (from && from->window()) {
        CentreOver(this, from->window());
    } else {
        KeepOnScreen(this, geometry());
    }
}

void PreviewWindow::storePlace() const {
    const QRect place = geometry();
    try {
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewLeft), QString::number(place.x()));
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewTop), QString::number(place.y()));
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewWidth),
                    QString::number(place.width()));
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewHeight),
                    QString::number(place.height()));
    } catch (const Failure&) {
        // A settings store that cannot be written only costs the place next time.
    }
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    // Closing stops play; storing the place is left to hideEvent.
    player_.stop();
    QWidget::closeEvent(event);
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (framePending_) {
        framePending_ = false;
        KeepOnScreen(this, geometry());
    }
}

void PreviewWindow::hideEvent(QHideEvent* event) {
    // Only hides the program asks for store the place; spontaneous ones, coming from the window
    // system, do not.
    if (!event->spontaneous()) {
        storePlace();
    }
    QWidget::hideEvent(event);
}

}  // namespace tessaloom::ui
