#include "ui/preview/lane_reader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <array>
#include <atomic>
#include <string>

#include "ui/common/window_services.h"
#include "ui/preview/waveform_cache.h"

namespace tessaloom::ui {
namespace {

// Columns a file's waveform is read into; the view draws from them at any zoom.
constexpr std::size_t kFineColumns = 1 << 16;

using Progress = std::function<void(int step, int percent)>;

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

// The waveform of an opened source, read as step `step` of the work.
std::shared_ptr<const Waveform> ReadWaveform(const MixSource& source, int step,
                                             std::atomic<bool>& stop, const Progress& progress) {
    return std::make_shared<Waveform>(ComputeWaveform(
        source, kFineColumns, [&](int percent) { progress(step, percent); },
        [&] { return stop.load(); }));
}

// The lane drawing `wave` and playing `source`; a waveform not read whole says why instead.
LaneContent Fill(LaneContent lane, std::shared_ptr<const Waveform> wave, MixSourcePtr source) {
    if (!wave->complete) {
        lane.message = FromLocalPath(wave->problem);
    }
    lane.wave = std::move(wave);
    lane.source = std::move(source);
    return lane;
}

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
    std::shared_ptr<const Waveform> wave = PreviewWaveforms().find(path, version);
    if (!wave) {
        wave = ReadWaveform(*source, step, stop, progress);
        if (wave->complete && version.known) {
            PreviewWaveforms().keep(path, version, wave);
        }
    }
    progress(step, 100);
    return Fill(std::move(lane), wave, source);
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
    return Fill(std::move(lane), ReadWaveform(*source, 3, stop, progress), source);
}

}  // namespace

// The work for one pair of files, shared by the reader and the thread doing it.
struct LaneReader::Job {
    std::atomic<bool> stop{false};
    std::string first;
    std::string second;
    std::string mixPath;  // empty when there is no cache folder to write it into
    QString mixProblem;
    // The window took the mix file over; otherwise whoever ends last removes it.
    std::atomic<bool> adopted{false};
    std::array<int, 4> percent{};  // reading the two files, mixing, reading the mix
};

LaneReader::LaneReader(QObject* parent) : QObject(parent) {}

LaneReader::~LaneReader() {
    cancel();
    for (auto& [job, thread] : threads_) {
        job->stop = true;
        thread->wait();
        delete thread;
        if (!job->adopted && !job->mixPath.empty()) {
            QFile::remove(FromLocalPath(job->mixPath));
        }
    }
}

void LaneReader::cancel() {
    if (job_) {
        job_->stop = true;
    }
    reading_ = false;
}

void LaneReader::start(const QString& firstFile, const QString& secondFile) {
    auto job = std::make_shared<Job>();
    job->first = LocalPath(firstFile);
    job->second = LocalPath(secondFile);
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
    reading_ = true;

    // What the thread hands over, in this object's thread.
    const auto post = [this, job](PreviewLane lane, LaneContent content) {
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
        post(PreviewLane::First, lane);
        lane = ReadLane(job->second, 1, job->stop, progress, &second);
        if (job->stop) {
            return;
        }
        post(PreviewLane::Second, lane);
        lane = MixLane(first, second, job->mixPath, job->mixProblem, job->stop, progress);
        if (job->stop) {
            if (!job->mixPath.empty()) {
                QFile::remove(FromLocalPath(job->mixPath));
            }
            return;
        }
        post(PreviewLane::Mix, lane);
        QMetaObject::invokeMethod(
            this, [this, job] { onJobDone(job); }, Qt::QueuedConnection);
    });
    threads_.emplace_back(job, thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        std::erase_if(threads_, [&](const auto& entry) { return entry.second == thread; });
        thread->deleteLater();
    });
    thread->start(QThread::LowPriority);
}

void LaneReader::onProgress(const std::shared_ptr<Job>& job, int step, int percent) {
    if (job != job_ || !reading_) {
        return;
    }
    job->percent[static_cast<std::size_t>(step)] = percent;
    int total = 0;
    for (int value : job->percent) {
        total += value;
    }
    if (progressed) {
        progressed(step, total / static_cast<int>(job->percent.size()));
    }
}

void LaneReader::onLaneReady(const std::shared_ptr<Job>& job, PreviewLane lane,
                             LaneContent content) {
    if (job != job_) {
        if (lane == PreviewLane::Mix && !content.path.isEmpty()) {
            QFile::remove(content.path);  // the mix of a pair no longer shown
        }
        return;
    }
    if (lane == PreviewLane::Mix) {
        job->adopted = true;
    }
    if (laneReady) {
        laneReady(lane, std::move(content));
    }
}

void LaneReader::onJobDone(const std::shared_ptr<Job>& job) {
    if (job != job_) {
        return;
    }
    reading_ = false;
    if (finished) {
        finished();
    }
}

}  // namespace tessaloom::ui
