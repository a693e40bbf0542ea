// The preview's background reading. For a pair of files, on a thread of its own: each file's
// waveform (from the waveform cache when the file is unchanged) and the source it plays from,
// then the pair mixed by the engine into a file in the user's cache folder, read as the mix
// lane. A new pair abandons the work for the one before; a mix file that no window took over is
// removed by whoever ends last.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/merge_wave.h"
#include "engine/waveform.h"
#include "ui/preview/preview_lanes.h"

class QThread;

namespace tessaloom::ui {

// What one lane holds.
struct LaneContent {
    QString path;     // the file drawn (for the mix: the engine's output in the cache folder)
    QString message;  // shown instead of a waveform (a missing file, a failure, progress)
    std::shared_ptr<const Waveform> wave;
    std::shared_ptr<const MixSource> source;  // read when the lane plays
};

// Reads the lanes of one pair at a time. What it hands over comes in this object's thread and
// only for the pair started last.
class LaneReader : public QObject {
  public:
    explicit LaneReader(QObject* parent = nullptr);
    // Stops every thread and waits for it; removes the mix files no one took over.
    ~LaneReader() override;

    // Starts reading the pair, as the user named it (the work for another pair is abandoned).
    void start(const QString& firstFile, const QString& secondFile);
    // Abandons the work under way.
    void cancel();
    // A pair was started.
    bool started() const { return job_ != nullptr; }
    // The pair started last is still being read.
    bool reading() const { return reading_; }

    // A lane is read. The mix lane's file is taken over: the one who keeps it removes it.
    std::function<void(PreviewLane lane, LaneContent content)> laneReady;
    // Step `step` (0 and 1 reading the two files, 2 mixing, 3 reading the mix) goes on; `percent`
    // of the whole work is done.
    std::function<void(int step, int percent)> progressed;
    // Every lane is read.
    std::function<void()> finished;

  private:
    struct Job;
    void onLaneReady(const std::shared_ptr<Job>& job, PreviewLane lane, LaneContent content);
    void onProgress(const std::shared_ptr<Job>& job, int step, int percent);
    void onJobDone(const std::shared_ptr<Job>& job);

    std::shared_ptr<Job> job_;
    std::vector<std::pair<std::shared_ptr<Job>, QThread*>> threads_;
    bool reading_ = false;
};

}  // namespace tessaloom::ui
