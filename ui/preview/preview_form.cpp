#include "ui/preview/preview_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

#include "app/settings.h"
#include "fs/failure.h"
#include "ui/common/components.h"
#include "ui/common/conventions.h"
#include "ui/common/window_services.h"

namespace tessaloom::ui {
namespace {

// Columns a file's waveform is read into; the view draws from them at any zoom.
constexpr std::size_t kFineColumns = 1 << 16;
// The narrowest view, in seconds.
constexpr double kNarrowestSeconds = 0.005;
// How often the playhead moves while a lane plays.
constexpr int kTickMilliseconds = 30;
// How long a changed file must stay still before it is read again.
constexpr int kSettleMilliseconds = 400;
// Waveforms kept per file version.
constexpr std::size_t kCachedWaveforms = 12;

int Index(PreviewLane lane) {
    return static_cast<int>(lane);
}

// The waveforms read so far, per file and version.
struct CachedWave {
    std::string path;
    FileVersion version;
    std::shared_ptr<const Waveform> wave;
};
std::mutex gCacheMutex;
std::deque<CachedWave> gCache;

std::shared_ptr<const Waveform> CachedWaveform(const std::string& path,
                                               const FileVersion& version) {
    std::lock_guard lock(gCacheMutex);
    for (const CachedWave& entry : gCache) {
        if (entry.path == path && entry.version == version) {
            return entry.wave;
        }
    }
    return nullptr;
}

void CacheWaveform(const std::string& path, const FileVersion& version,
                   std::shared_ptr<const Waveform> wave) {
    std::lock_guard lock(gCacheMutex);
    std::erase_if(gCache, [&](const CachedWave& entry) { return entry.path == path; });
    gCache.push_front({path, version, std::move(wave)});
    if (gCache.size() > kCachedWaveforms) {
        gCache.pop_back();
    }
}

// Mixes left in the cache folder by a program that ended in the middle of a mix (the name of a
// finished one is removed at once): anything there older than a day.
void RemoveStaleMixes(const QString& folder) {
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified().toUTC() < dayAgo) {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

QString TimeText(double seconds, bool fine) {
    const auto minutes = static_cast<int>(seconds / 60);
    const double rest = seconds - minutes * 60.0;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, fine ? 6 : 4, 'f', fine ? 3 : 1,
                                                    QLatin1Char('0'));
}

QString LayoutText(const SoundLayout& layout) {
    return QStringLiteral("%1 Hz, %2, %3, %4")
        .arg(layout.sampleRate)
        .arg(layout.channels == 1   ? QStringLiteral("mono")
             : layout.channels == 2 ? QStringLiteral("stereo")
                                    : QStringLiteral("%1 channels").arg(layout.channels))
        .arg(QString::fromLatin1(SampleEncodingName(layout.encoding)))
        .arg(TimeText(layout.seconds(), true));
}

const char* const kLaneNames[kLaneCount] = {"1st File", "2nd File", "Mix"};

QPointer<PreviewWindow> gWindow;

}  // namespace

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

PreviewWindow* CurrentPreviewWindow() {
    return gWindow.data();
}

// The work for one pair of files, shared by the window and the thread doing it.
struct PreviewWindow::Job {
    std::atomic<bool> stop{false};
    std::string first;
    std::string second;
    std::string mixPath;  // empty when there is no cache folder to write it into
    QString mixProblem;
    // The window took the mix file over; otherwise whoever ends last removes it.
    std::atomic<bool> adopted{false};
    std::array<int, 4> percent{};  // reading the two files, mixing, reading the mix
};

// ---- the lanes -------------------------------------------------------------------------------

LaneView::LaneView(PreviewWindow* window, PreviewLane lane)
    : QWidget(window), window_(window), lane_(lane) {
    setObjectName(QStringLiteral("Lane%1").arg(Index(lane) + 1));
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double LaneView::xOf(double seconds) const {
    const PreviewTimeline& t = window_->timeline();
    return t.span() > 0 ? (seconds - t.startSeconds) * width() / t.span() : 0.0;
}

double LaneView::secondsAt(double x) const {
    const PreviewTimeline& t = window_->timeline();
    return t.startSeconds + (width() > 0 ? x * t.span() / width() : 0.0);
}

void LaneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), preview_colors::kBackground);
    painter.setPen(QColor(0xB0, 0xB0, 0xB0));
    painter.drawRect(0, 0, w - 1, h - 1);
    const double middle = h / 2.0;
    const double half = h / 2.0 - 3;
    painter.setPen(preview_colors::kCentreLine);
    painter.drawLine(1, static_cast<int>(middle), w - 2, static_cast<int>(middle));

    const LaneContent& content = window_->content(lane_);
    const PreviewTimeline& t = window_->timeline();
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
        painter.setPen(QColor(0x50, 0x50, 0x50));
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
    if (event->button() == Qt::LeftButton) {
        window_->setPlayhead(secondsAt(event->position().x()));
    }
}

void LaneView::wheelEvent(QWheelEvent* event) {
    const QPoint steps = event->angleDelta();
    if (event->modifiers() & Qt::ShiftModifier || steps.x() != 0) {
        const int delta = steps.x() != 0 ? steps.x() : steps.y();
        QScrollBar* bar = window_->scrollBar();
        bar->setValue(bar->value() - delta * bar->pageStep() / 1200);
    } else if (steps.y() != 0) {
        window_->zoom(std::pow(1.25, steps.y() / 120.0), secondsAt(event->position().x()));
    }
    event->accept();
}

TimeAxis::TimeAxis(PreviewWindow* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("TimeAxis"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TimeAxis::sizeHint() const {
    return {200, fontMetrics().height() + 8};
}

void TimeAxis::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const PreviewTimeline& t = window_->timeline();
    if (t.span() <= 0) {
        return;
    }
    const int w = width();
    // A step between labels of 1, 2 or 5 times a power of ten seconds, about 90 pixels apart.
    const double wanted = t.span() * 90.0 / std::max(w, 1);
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (step * factor >= wanted) {
            step *= factor;
            break;
        }
    }
    const bool fine = step < 0.1;
    painter.setPen(QColor(0x40, 0x40, 0x40));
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

// ---- the window ------------------------------------------------------------------------------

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
    auto makeButton = [this](const QString& caption, const QString& name) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        // Space plays and pauses; a focused button must not take it.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    QPushButton* zoomIn = makeButton(QStringLiteral("Zoom In"), QStringLiteral("ZoomIn"));
    QPushButton* zoomOut = makeButton(QStringLiteral("Zoom Out"), QStringLiteral("ZoomOut"));
    QPushButton* whole = makeButton(QStringLiteral("Whole"), QStringLiteral("ZoomWhole"));
    top->addWidget(zoomIn);
    top->addWidget(zoomOut);
    top->addWidget(whole);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < kLaneCount; ++i) {
        const auto lane = static_cast<PreviewLane>(i);
        captions_[i] = new QLabel(this);
        captions_[i]->setObjectName(QStringLiteral("LaneCaption%1").arg(i + 1));
        captions_[i]->setTextFormat(Qt::PlainText);
        // A long name is cut at the window's edge rather than widening the window.
        captions_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* buttons = new QVBoxLayout;
        playButtons_[i] = makeButton(QStringLiteral("Play"), QStringLiteral("Play%1").arg(i + 1));
        playButtons_[i]->setToolTip(QStringLiteral("Play or pause this lane (%1)").arg(i + 1));
        stopButtons_[i] = makeButton(QStringLiteral("Stop"), QStringLiteral("Stop%1").arg(i + 1));
        buttons->addWidget(playButtons_[i]);
        buttons->addWidget(stopButtons_[i]);
        buttons->addStretch(1);
        views_[i] = new LaneView(this, lane);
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
            if (player_.lane() == Index(lane) && player_.state() != LanePlayer::State::Stopped) {
                current_ = lane;
                togglePause();
            } else {
                playLane(lane);
            }
        });
        connect(stopButtons_[i], &QPushButton::clicked, this, [this] { stopPlaying(); });
    }
    axis_ = new TimeAxis(this);
    grid->addWidget(axis_, 2 * kLaneCount, 1);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    scroll_->setObjectName(QStringLiteral("PreviewScroll"));
    scroll_->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(scroll_, 2 * kLaneCount + 1, 1);
    layout->addLayout(grid, 1);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("PreviewNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("color: #8a4b00;"));
    layout->addWidget(note_);
    auto* keys = new QLabel(
        QStringLiteral("Keys: 1, 2, 3 play a lane; Space pauses and resumes; Esc stops. Click a "
                       "lane to move the playhead; the mouse wheel zooms."),
        this);
    keys->setObjectName(QStringLiteral("PreviewKeys"));
    keys->setStyleSheet(QStringLiteral("color: #606060;"));
    keys->setWordWrap(true);
    layout->addWidget(keys);

    connect(zoomIn, &QPushButton::clicked, this,
            [this] { zoom(2.0, timeline_.startSeconds + timeline_.span() / 2); });
    connect(zoomOut, &QPushButton::clicked, this,
            [this] { zoom(0.5, timeline_.startSeconds + timeline_.span() / 2); });
    connect(whole, &QPushButton::clicked, this, [this] { showWhole(); });
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        timeline_.startSeconds = value / 1000.0;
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
    shortcut(QKeySequence(Qt::Key_Plus),
             [this] { zoom(2.0, timeline_.startSeconds + timeline_.span() / 2); });
    shortcut(QKeySequence(Qt::Key_Minus),
             [this] { zoom(0.5, timeline_.startSeconds + timeline_.span() / 2); });

    player_.finished = [this](const QString& note) {
        if (!note.isEmpty()) {
            setNote(note);
        }
        updateButtons();
        refresh();
    };
    auto* ticker = new QTimer(this);
    ticker->setInterval(kTickMilliseconds);
    connect(ticker, &QTimer::timeout, this, [this] { tick(); });
    ticker->start();

    watcher_ = new QFileSystemWatcher(this);
    changed_ = new QTimer(this);
    changed_->setSingleShot(true);
    changed_->setInterval(kSettleMilliseconds);
    connect(watcher_, &QFileSystemWatcher::fileChanged, changed_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, changed_, qOverload<>(&QTimer::start));
    connect(changed_, &QTimer::timeout, this, [this] { setFiles(firstFile_, secondFile_); });

    setNote(NoAudioOutputNote());
    updateButtons();
    gWindow = this;
}

PreviewWindow::~PreviewWindow() {
    player_.stop();
    cancelJob();
    for (auto& [job, thread] : threads_) {
        job->stop = true;
        thread->wait();
        delete thread;
        if (!job->adopted && !job->mixPath.empty()) {
            QFile::remove(FromLocalPath(job->mixPath));
        }
    }
    removeMixFile();
}

const LaneContent& PreviewWindow::content(PreviewLane lane) const {
    return lanes_[Index(lane)];
}
LaneView* PreviewWindow::laneView(PreviewLane lane) const {
    return views_[Index(lane)];
}
QPushButton* PreviewWindow::playButton(PreviewLane lane) const {
    return playButtons_[Index(lane)];
}
QPushButton* PreviewWindow::stopButton(PreviewLane lane) const {
    return stopButtons_[Index(lane)];
}
QLabel* PreviewWindow::captionLabel(PreviewLane lane) const {
    return captions_[Index(lane)];
}

void PreviewWindow::setNote(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

void PreviewWindow::setFiles(const QString& firstFile, const QString& secondFile) {
    const FileVersion first = VersionOf(LocalPath(firstFile));
    const FileVersion second = VersionOf(LocalPath(secondFile));
    if (job_ && firstFile == firstFile_ && secondFile == secondFile_ && first == firstVersion_ &&
        second == secondVersion_) {
        return;  // the same pair, unchanged: what is shown (or being read) stays
    }
    player_.stop();
    playWhenReady_.reset();
    cancelJob();
    removeMixFile();
    firstFile_ = firstFile;
    secondFile_ = secondFile;
    firstVersion_ = first;
    secondVersion_ = second;
    timeline_ = {};
    // Watched: the files, and their folders (a file written anew under its name, or one that
    // appears, shows there).
    if (!watcher_->files().isEmpty()) {
        watcher_->removePaths(watcher_->files());
    }
    if (!watcher_->directories().isEmpty()) {
        watcher_->removePaths(watcher_->directories());
    }
    for (const QString& file : {firstFile, secondFile}) {
        if (!file.isEmpty()) {
            if (QFileInfo::exists(file)) {
                watcher_->addPath(file);
            }
            const QString folder = QFileInfo(file).absolutePath();
            if (QFileInfo(folder).isDir() && !watcher_->directories().contains(folder)) {
                watcher_->addPath(folder);
            }
        }
    }
    startJob();
}

void PreviewWindow::removeMixFile() {
    LaneContent& mix = lanes_[Index(PreviewLane::Mix)];
    mix.source.reset();
    if (!mix.path.isEmpty()) {
        QFile::remove(mix.path);
    }
    mix = {};
}

void PreviewWindow::cancelJob() {
    if (job_) {
        job_->stop = true;
    }
    loading_ = false;
}

namespace {

using Post = std::function<void(int lane, LaneContent content)>;
using Progress = std::function<void(int step, int percent)>;

// Reads one file's lane: its waveform (from the cache when the file is unchanged) and the
// source it plays from.
LaneContent ReadLane(const std::string& path, int step, std::atomic<bool>& stop,
                     const Progress& progress, MixSourcePtr* opened) {
    LaneContent lane;
    lane.path = FromLocalPath(path);
    if (path.empty()) {
        lane.message = QStringLiteral("No file chosen.");
        return lane;
    }
    const FileVersion version = VersionOf(path);
    MixSourcePtr source = MixSource::Open(path);
    *opened = source;
    if (!source->isOpen()) {
        lane.message = source->openProblem().empty() ? QStringLiteral("The file cannot be opened.")
                                                     : FromLocalPath(source->openProblem());
        return lane;
    }
    std::shared_ptr<const Waveform> wave = CachedWaveform(path, version);
    if (!wave) {
        auto computed = std::make_shared<Waveform>(ComputeWaveform(
            *source, kFineColumns, [&](int percent) { progress(step, percent); },
            [&] { return stop.load(); }));
        wave = computed;
        if (computed->complete && version.known) {
            CacheWaveform(path, version, wave);
        }
    }
    progress(step, 100);
    if (!wave->complete) {
        lane.message = FromLocalPath(wave->problem);
    }
    lane.wave = wave;
    lane.source = source;
    return lane;
}

// Mixes the pair as the windows do, into `job.mixPath`, and reads the result.
LaneContent MixLane(const MixSourcePtr& first, const MixSourcePtr& second,
                    const std::string& mixPath, const QString& mixProblem, std::atomic<bool>& stop,
                    const Progress& progress) {
    LaneContent lane;
    if (!first || !second || !first->isOpen() || !second->isOpen()) {
        lane.message = QStringLiteral("The mix needs two files that can be read.");
        return lane;
    }
    if (mixPath.empty()) {
        lane.message = mixProblem;
        return lane;
    }
    std::string failure;
    MixEvents events;
    events.failure = [&](const StepFailure& step) {
        if (failure.empty()) {
            failure = step.description;
        }
    };
    events.progress = [&](int percent) { progress(2, percent); };
    events.stop = [&] { return stop.load(); };
    const MixResult result = MergeWaveSources(*first, *second, mixPath, events, MixOptions{});
    if (result.stopped || stop) {
        return lane;
    }
    if (!result.written) {
        lane.message = QStringLiteral("The engine wrote no mix: %1").arg(FromLocalPath(failure));
        return lane;
    }
    lane.path = FromLocalPath(mixPath);
    progress(2, 100);
    MixSourcePtr source = MixSource::Open(mixPath);
    // The lane reads the open file from here on; where the system lets an open file be removed
    // (Linux), its name goes now, so that nothing is left in the cache folder whatever ends the
    // program. (Elsewhere it goes when the pair changes or the window closes.)
    if (source->isOpen() && !source->heldBytes().data()) {
        QFile::remove(lane.path);
    }
    auto wave = std::make_shared<Waveform>(ComputeWaveform(
        *source, kFineColumns, [&](int percent) { progress(3, percent); },
        [&] { return stop.load(); }));
    if (!wave->complete) {
        lane.message = FromLocalPath(wave->problem);
    }
    lane.wave = wave;
    lane.source = source;
    return lane;
}

}  // namespace

void PreviewWindow::startJob() {
    auto job = std::make_shared<Job>();
    job->first = LocalPath(firstFile_);
    job->second = LocalPath(secondFile_);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = cache + QStringLiteral("/preview");
    static int mixCount = 0;
    if (cache.isEmpty()) {
        job->mixProblem = QStringLiteral("There is no cache folder to write the mix into.");
    } else if (!QDir().mkpath(folder)) {
        job->mixProblem = QStringLiteral("The mix cannot be written: the folder %1 cannot be made.")
                              .arg(QDir::toNativeSeparators(folder));
    } else {
        RemoveStaleMixes(folder);
        job->mixPath = LocalPath(QStringLiteral("%1/mix-%2-%3.wav")
                                     .arg(folder)
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++mixCount));
    }
    job_ = job;
    loading_ = true;
    const QString reading = QStringLiteral("Reading…");
    lanes_[Index(PreviewLane::First)] = {firstFile_, reading, {}, {}};
    lanes_[Index(PreviewLane::Second)] = {secondFile_, reading, {}, {}};
    lanes_[Index(PreviewLane::Mix)] = {{}, QStringLiteral("Mixing…"), {}, {}};
    progress_->setValue(0);
    progress_->setVisible(true);
    status_->setText(QStringLiteral("Reading the 1st file…"));

    // What the thread hands over, in the window's own thread.
    const Post post = [this, job](int lane, LaneContent content) {
        QMetaObject::invokeMethod(
            this, [this, job, lane, content] { onLaneReady(job, lane, content); },
            Qt::QueuedConnection);
    };
    const Progress progress = [this, job](int step, int percent) {
        QMetaObject::invokeMethod(
            this, [this, job, step, percent] { onProgress(job, step, percent); },
            Qt::QueuedConnection);
    };
    QThread* thread = QThread::create([this, job, post, progress] {
        MixSourcePtr first;
        MixSourcePtr second;
        LaneContent lane = ReadLane(job->first, 0, job->stop, progress, &first);
        if (job->stop) {
            return;
        }
        post(Index(PreviewLane::First), lane);
        lane = ReadLane(job->second, 1, job->stop, progress, &second);
        if (job->stop) {
            return;
        }
        post(Index(PreviewLane::Second), lane);
        lane = MixLane(first, second, job->mixPath, job->mixProblem, job->stop, progress);
        if (job->stop) {
            if (!job->mixPath.empty()) {
                QFile::remove(FromLocalPath(job->mixPath));
            }
            return;
        }
        post(Index(PreviewLane::Mix), lane);
        QMetaObject::invokeMethod(
            this, [this, job] { onJobDone(job); }, Qt::QueuedConnection);
    });
    threads_.emplace_back(job, thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        std::erase_if(threads_, [&](const auto& entry) { return entry.second == thread; });
        thread->deleteLater();
    });
    thread->start(QThread::LowPriority);
    refresh();
}

void PreviewWindow::onProgress(const std::shared_ptr<Job>& job, int step, int percent) {
    if (job != job_ || !loading_) {
        return;
    }
    job->percent[static_cast<std::size_t>(step)] = percent;
    int total = 0;
    for (int value : job->percent) {
        total += value;
    }
    progress_->setValue(total / static_cast<int>(job->percent.size()));
    static const char* const kSteps[] = {"Reading the 1st file…", "Reading the 2nd file…",
                                         "Mixing as Start Mixing would…", "Reading the mix…"};
    status_->setText(QString::fromUtf8(kSteps[step]));
}

void PreviewWindow::onLaneReady(const std::shared_ptr<Job>& job, int lane, LaneContent content) {
    if (job != job_) {
        if (lane == Index(PreviewLane::Mix) && !content.path.isEmpty()) {
            QFile::remove(content.path);  // the mix of a pair no longer shown
        }
        return;
    }
    if (lane == Index(PreviewLane::Mix)) {
        job->adopted = true;
    }
    lanes_[static_cast<std::size_t>(lane)] = std::move(content);
    updateTimeline();
    if (playWhenReady_ && Index(*playWhenReady_) == lane) {
        const PreviewLane wanted = *playWhenReady_;
        playWhenReady_.reset();
        playLane(wanted);
    }
    refresh();
}

void PreviewWindow::onJobDone(const std::shared_ptr<Job>& job) {
    if (job != job_) {
        return;
    }
    loading_ = false;
    progress_->setValue(100);
    progress_->setVisible(false);
    status_->setText(QString());
    playWhenReady_.reset();
    refresh();
}

void PreviewWindow::updateTimeline() {
    double total = 0;
    for (const LaneContent& lane : lanes_) {
        if (lane.wave) {
            total = std::max(total, lane.wave->layout.seconds());
        }
    }
    timeline_.totalSeconds = total;
    if (timeline_.visibleSeconds >= total) {
        timeline_.visibleSeconds = 0;
    }
    timeline_.startSeconds =
        std::clamp(timeline_.startSeconds, 0.0, std::max(0.0, total - timeline_.span()));
    const int range = static_cast<int>(std::lround((total - timeline_.span()) * 1000));
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, std::max(range, 0));
    scroll_->setPageStep(std::max(1, static_cast<int>(std::lround(timeline_.span() * 1000))));
    scroll_->setSingleStep(std::max(1, scroll_->pageStep() / 10));
    scroll_->setValue(static_cast<int>(std::lround(timeline_.startSeconds * 1000)));
    scroll_->setEnabled(range > 0);
}

void PreviewWindow::zoom(double factor, double aroundSeconds) {
    const double total = timeline_.totalSeconds;
    if (total <= 0 || factor <= 0) {
        return;
    }
    const double oldSpan = timeline_.span();
    const double newSpan = std::clamp(oldSpan / factor, std::min(kNarrowestSeconds, total), total);
    timeline_.startSeconds =
        aroundSeconds - (aroundSeconds - timeline_.startSeconds) * newSpan / oldSpan;
    timeline_.visibleSeconds = newSpan >= total ? 0 : newSpan;
    updateTimeline();
    refresh();
}

void PreviewWindow::showWhole() {
    timeline_.visibleSeconds = 0;
    timeline_.startSeconds = 0;
    updateTimeline();
    refresh();
}

void PreviewWindow::setPlayhead(double seconds) {
    timeline_.playheadSeconds = std::clamp(seconds, 0.0, timeline_.totalSeconds);
    if (player_.state() != LanePlayer::State::Stopped) {
        playLane(static_cast<PreviewLane>(player_.lane()));
    }
    refresh();
}

void PreviewWindow::playLane(PreviewLane lane) {
    current_ = lane;
    const LaneContent& content = lanes_[Index(lane)];
    if (!content.source || !content.wave) {
        if (loading_) {
            playWhenReady_ = lane;
        } else {
            setNote(QStringLiteral("The lane \"%1\" holds nothing to play.")
                        .arg(QString::fromLatin1(kLaneNames[Index(lane)])));
        }
        updateButtons();
        return;
    }
    const SoundLayout& layout = content.wave->layout;
    auto start =
        static_cast<std::uint64_t>(std::max(0.0, timeline_.playheadSeconds) * layout.sampleRate);
    if (start >= layout.frames) {
        start = 0;
        timeline_.playheadSeconds = 0;
    }
    const QString problem = player_.play(Index(lane), content.source, layout, start);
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
            playLane(current_);
            return;
    }
    updateButtons();
}

void PreviewWindow::stopPlaying() {
    player_.stop();
    playWhenReady_.reset();
    updateButtons();
    refresh();
}

void PreviewWindow::tick() {
    if (player_.state() == LanePlayer::State::Playing && player_.sampleRate() > 0) {
        timeline_.playheadSeconds =
            static_cast<double>(player_.currentFrame()) / player_.sampleRate();
        for (LaneView* view : views_) {
            view->update();
        }
    }
}

void PreviewWindow::updateButtons() {
    const bool audio = NoAudioOutputNote().isEmpty();
    for (int i = 0; i < kLaneCount; ++i) {
        const bool active = player_.lane() == i && player_.state() != LanePlayer::State::Stopped;
        const bool playing = player_.lane() == i && player_.state() == LanePlayer::State::Playing;
        playButtons_[i]->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        playButtons_[i]->setEnabled(audio && (lanes_[i].source || loading_));
        stopButtons_[i]->setEnabled(active);
    }
}

void PreviewWindow::refresh() {
    for (int i = 0; i < kLaneCount; ++i) {
        const LaneContent& lane = lanes_[i];
        QString caption = QString::fromLatin1(kLaneNames[i]);
        if (i == Index(PreviewLane::Mix)) {
            caption += QStringLiteral(", as Start Mixing writes it");
        } else if (!lane.path.isEmpty()) {
            caption += QStringLiteral(": ") + QFileInfo(lane.path).fileName();
        }
        if (lane.wave && lane.wave->layout.encoding != SampleEncoding::Unsupported) {
            caption += QStringLiteral("  (%1)").arg(LayoutText(lane.wave->layout));
        }
        captions_[i]->setText(caption);
        captions_[i]->setToolTip(QDir::toNativeSeparators(lane.path));
    }
    const LaneContent& mix = lanes_[Index(PreviewLane::Mix)];
    if (mix.wave && mix.wave->complete) {
        const double peak = mix.wave->peak;
        if (mix.wave->reachesFullScale) {
            peak_->setText(QStringLiteral("Peak %1 dBFS: reaches full scale (marked red)")
                               .arg(peak > 0 ? 20 * std::log10(peak) : 0.0, 0, 'f', 1));
            peak_->setStyleSheet(QStringLiteral("color: #e00000; font-weight: bold;"));
        } else {
            peak_->setText(
                peak > 0 ? QStringLiteral("Peak %1 dBFS").arg(20 * std::log10(peak), 0, 'f', 1)
                         : QStringLiteral("Peak: silence"));
            peak_->setStyleSheet(QString());
        }
    } else {
        peak_->clear();
    }
    if (!loading_) {
        // What the lanes show of the whole length.
        const PreviewTimeline& t = timeline_;
        if (t.totalSeconds <= 0) {
            status_->clear();
        } else if (t.visibleSeconds <= 0) {
            status_->setText(
                QStringLiteral("Whole length shown: %1").arg(TimeText(t.totalSeconds, true)));
        } else {
            status_->setText(QStringLiteral("Showing %1 to %2 of %3")
                                 .arg(TimeText(t.startSeconds, true),
                                      TimeText(t.startSeconds + t.span(), true),
                                      TimeText(t.totalSeconds, true)));
        }
    }
    updateButtons();
    for (LaneView* view : views_) {
        view->update();
    }
    axis_->update();
}

void PreviewWindow::placeFirstTime(QWidget* from) {
    bool ok[4] = {};
    const int left = GetSetting(QString::fromLatin1(setting_keys::kPreviewLeft)).toInt(&ok[0]);
    const int top = GetSetting(QString::fromLatin1(setting_keys::kPreviewTop)).toInt(&ok[1]);
    const int width = GetSetting(QString::fromLatin1(setting_keys::kPreviewWidth)).toInt(&ok[2]);
    const int height = GetSetting(QString::fromLatin1(setting_keys::kPreviewHeight)).toInt(&ok[3]);
    const QRect stored(left, top, width, height);
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        onScreen = onScreen || screen->availableGeometry().intersects(stored);
    }
    if (ok[0] && ok[1] && ok[2] && ok[3] && width >= 200 && height >= 200 && onScreen) {
        setGeometry(stored);
        return;
    }
    resize(900, 560);
    if (from && from->window()) {
        CentreOver(this, from->window());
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
    player_.stop();
    QWidget::closeEvent(event);
}

void PreviewWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        storePlace();
    }
    QWidget::hideEvent(event);
}

}  // namespace tessaloom::ui
