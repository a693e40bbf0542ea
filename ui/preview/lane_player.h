// Playback of one lane of the preview: the samples of a file read through the engine's reader
// (MixSource) and handed to a Qt Multimedia audio sink, so that what is heard is exactly what
// the lane holds.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/merge_wave.h"
#include "engine/sample_codec.h"
#include "engine/waveform.h"

class QAudioSink;

namespace tessaloom::ui {

// The sink format that carries a layout's samples unchanged (24-bit samples travel as the top
// three bytes of 32-bit ones; 64-bit float, A-law and u-law ones decoded to 32-bit floats). An
// invalid format where the layout cannot be played.
QAudioFormat PlaybackFormat(const SoundLayout& layout);

// The samples of a source from a frame on, in the playback format, read as the sink asks.
class SampleFeed : public QIODevice {
  public:
    SampleFeed(std::shared_ptr<const MixSource> source, const SoundLayout& layout,
               std::uint64_t startFrame);

    std::uint64_t frame() const { return frame_; }
    std::uint64_t startFrame() const { return startFrame_; }
    // Bytes handed to the sink so far.
    qint64 deliveredBytes() const { return deliveredBytes_; }
    // Keeps a copy of every byte handed over (for checking what was played).
    void keepCopy() { keepCopy_ = true; }
    const QByteArray& copy() const { return copy_; }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return frame_ >= layout_.frames; }
    qint64 bytesAvailable() const override;

  protected:
    qint64 readData(char* data, qint64 maxBytes) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    std::shared_ptr<const MixSource> source_;
    SoundLayout layout_;
    std::uint64_t startFrame_;
    std::uint64_t frame_;
    qint64 deliveredBytes_ = 0;
    bool keepCopy_ = false;
    QByteArray copy_;
};

// Whether this machine has an audio output, and a sentence saying why not.
QString NoAudioOutputNote();

// One lane playing at a time.
class LanePlayer : public QObject {
  public:
    enum class State { Stopped, Playing, Paused };

    explicit LanePlayer(QObject* parent = nullptr);
    ~LanePlayer() override;

    // Starts playing `source` from `startFrame`. Empty text when it plays; otherwise what
    // prevents it, for the window's note.
    QString play(int lane, std::shared_ptr<const MixSource> source, const SoundLayout& layout,
                 std::uint64_t startFrame);
    void pause();
    void resume();
    void stop();

    State state() const { return state_; }
    int lane() const { return lane_; }
    // The frame being heard now (the start frame while nothing has been played yet).
    std::uint64_t currentFrame() const;
    int sampleRate() const { return layout_.sampleRate; }
    // The feed of the lane playing (null when stopped).
    SampleFeed* feed() const { return feed_.get(); }
    // Keeps a copy of what the next plays hand over.
    void setKeepCopies(bool keep) { keepCopies_ = keep; }
    // The bytes handed over by the last play (also after it stopped), when copies are kept.
    QByteArray lastCopy() const { return lastCopy_; }
    qint64 lastDeliveredBytes() const { return lastDelivered_; }

    // Called when playing ends by itself (the lane's end) or fails (with a note).
    std::function<void(const QString& note)> finished;

  private:
    void onStateChanged();
    void release();

    std::unique_ptr<QAudioSink> sink_;
    // Counts the sinks made: what was queued for a sink acts only while that sink plays. (A new
    // sink may be made at the address of the one before, so the pointer cannot tell.)
    std::uint64_t sinkNumber_ = 0;
    std::unique_ptr<SampleFeed> feed_;
    SoundLayout layout_;
    State state_ = State::Stopped;
    int lane_ = -1;
    bool keepCopies_ = false;
    QByteArray lastCopy_;
    qint64 lastDelivered_ = 0;
};

}  // namespace tessaloom::ui
