/*
 * Plays one preview lane through a Qt audio sink. PlaybackFormat picks a sink format that carries
 * a layout's samples. SampleFeed is a sequential QIODevice that reads raw frames from a MixSource
 * at dataStart plus frame times frame size, widening or decoding them for the sink. LanePlayer
 * owns one sink and one feed at a time; release tears both down, keeping the last delivered count
 * and copy. Sink state changes arrive queued, are matched against sinkNumber_, and end in the
 * finished callback.
 */
#include "ui/preview/lane_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tessaloom::ui {
namespace {

// Bytes handed to the sink at most per read.
constexpr qint64 kFeedBytes = 1 << 16;

}  // namespace

// For Unsupported, the default QAudioFormat is returned, whose bytesPerFrame is 0; readData checks
// that value and then hands over nothing.
QAudioFormat PlaybackFormat(const SoundLayout& layout) {
    QAudioFormat format;
    switch (layout.encoding) {
        case SampleEncoding::Unsigned8:
            format.setSampleFormat(QAudioFormat::UInt8);
            break;
        case SampleEncoding::Signed16:
            format.setSampleFormat(QAudioFormat::Int16);
            break;
        case SampleEncoding::Signed24:
        case SampleEncoding::Signed32:
            format.setSampleFormat(QAudioFormat::Int32);
            break;
        case SampleEncoding::Float32:
        case SampleEncoding::Float64:
        case SampleEncoding::Alaw:
        case SampleEncoding::Ulaw:
            format.setSampleFormat(QAudioFormat::Float);
            break;
        case SampleEncoding::Unsupported:
            return {};
    }
    format.setChannelCount(layout.channels);
    format.setSampleRate(layout.sampleRate);
    return format;
}

// startFrame is clamped to the frame count, so frame_ never exceeds layout_.frames and the
// unsigned subtraction of remaining frames cannot wrap.
SampleFeed::SampleFeed(std::shared_ptr<const MixSource> source, const SoundLayout& layout,
                       std::uint64_t startFrame)
    : source_(std::move(source)),
      layout_(layout),
      startFrame_(std::min(startFrame, layout.frames)),
      frame_(startFrame_) {}

// Remaining frames times the output frame size, plus bytes QIODevice itself buffers. For example,
// 1000 frames left of stereo Int16 (4 bytes a frame) gives 4000.
qint64 SampleFeed::bytesAvailable() const {
    const qint64 frameBytes = PlaybackFormat(layout_).bytesPerFrame();
    return static_cast<qint64>(layout_.frames - frame_) * frameBytes + QIODevice::bytesAvailable();
}

qint64 SampleFeed::readData(char* data, qint64 maxBytes) {
    const qint64 outFrameBytes = PlaybackFormat(layout_).bytesPerFrame();
    const std::uint64_t inFrameBytes = layout_.frameBytes();
    if (outFrameBytes <= 0 || atEnd()) {
        return 0;
    }
    // Only whole frames are read, at most 64 KiB per call. For example, maxBytes 100000 with
    // stereo Int32 (8 bytes a frame) gives 65536 / 8 = 8192 frames, further capped by what
    // remains.
    const std::uint64_t frames = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(std::min(maxBytes, kFeedBytes) / outFrameBytes),
         layout_.frames - frame_});
    // A maxBytes smaller than one output frame yields no frames.
    if (frames == 0) {
        return 0;
    }
    // Sized with the file's own frame size, which differs from the output frame size for 24-bit,
    // 64-bit float, A-law and u-law samples.
    std::vector<std::byte> bytes(frames * inFrameBytes);
    // A failed read leaves zeros (silence), as the engine's reader gives them.
    (void)source_->readAt(layout_.dataStart + frame_ * inFrameBytes, bytes);
    const qint64 written = static_cast<qint64>(frames) * outFrameBytes;
    if (layout_.encoding == SampleEncoding::Signed24) {
        // Each 3-byte sample becomes the top of a 4-byte one.
        const std::size_t samples = frames * static_cast<std::size_t>(layout_.channels);
        for (std::size_t i = 0; i < samples; ++i) {
            // Sample i takes input bytes 3i to 3i+2 into output bytes 4i+1 to 4i+3, with output
            // byte 4i set to zero.
            data[4 * i] = 0;
            std::memcpy(data + 4 * i + 1, bytes.data() + 3 * i, 3);
        }
    } else if (layout_.encoding == SampleEncoding::Float64 ||
               layout_.encoding == SampleEncoding::Alaw ||
               layout_.encoding == SampleEncoding::Ulaw) {
        // Decoded as the engine decodes them, and handed over as 32-bit floats.
        const std::size_t samples = frames * static_cast<std::size_t>(layout_.channels);
        std::vector<double> values(samples);
        DecodeSamples(layout_.encoding, bytes.data(), samples, values.data());
        for (std::size_t i = 0; i < samples; ++i) {
            const auto value = static_cast<float>(values[i]);
            std::memcpy(data + 4 * i, &value, sizeof value);
        }
    } else {
        // Here the sink format equals the file's, so bytes.size() equals written.
        std::memcpy(data, bytes.data(), bytes.size());
    }
    // The copy holds the converted bytes exactly as the sink received them.
    if (keepCopy_) {
        copy_.append(data, written);
    }
    frame_ += frames;
    deliveredBytes_ += written;
    return written;
}

QString NoAudioOutputNote() {
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        return QStringLiteral(
            "No audio output device was found on this machine: the lanes can be looked at but "
            "not played.");
    }
    return {};
}

LanePlayer::LanePlayer(QObject* parent) : QObject(parent) {}

LanePlayer::~LanePlayer() {
    release();
}

// The sink is disconnected before stopping, so its final state change does not reach
// onStateChanged. The feed's count and copy are saved before the feed is destroyed, so lastCopy
// and lastDeliveredBytes outlive the play.
void LanePlayer::release() {
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
    }
    if (feed_) {
        lastDelivered_ = feed_->deliveredBytes();
        lastCopy_ = feed_->copy();
    }
    sink_.reset();
    feed_.reset();
    state_ = State::Stopped;
    lane_ = -1;
}

QString LanePlayer::play(int lane, std::shared_ptr<const MixSource> source,
                         const SoundLayout& layout, std::uint64_t startFrame) {
    // Any earlier play is torn down first, so only one lane plays at a time.
    release();
    if (!source || layout.encoding == SampleEncoding::Unsupported) {
        return QStringLiteral("This lane holds nothing to play.");
    }
    if (QString note = NoAudioOutputNote(); !note.isEmpty()) {
        return note;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const QAudioFormat format = PlaybackFormat(layout);
    if (!device.isFormatSupported(format)) {
        return QStringLiteral("The audio output \"%1\" cannot play %2 Hz with %3 channel(s).")
            .arg(device.description())
            .arg(layout.sampleRate)
            .arg(layout.channels);
    }
    // Kept for currentFrame and sampleRate while the feed plays.
    layout_ = layout;
    feed_ = std::make_unique<SampleFeed>(std::move(source), layout, startFrame);
    if (keepCopies_) {
        feed_->keepCopy();
    }
    feed_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    const std::uint64_t number = ++sinkNumber_;
    // Queued: the sink may be deleted in answer, which it must not be inside its own signal.
    connect(
        sink_.get(), &QAudioSink::stateChanged, this,
        [this, number] {
            if (sink_ && sinkNumber_ == number) {
                onStateChanged();
            }
        },
        Qt::QueuedConnection);
    // Set before start, so that the error path's release resets them to Stopped and -1.
    lane_ = lane;
    state_ = State::Playing;
    sink_->start(feed_.get());
    if (sink_->error() != QAudio::NoError) {
        release();
        return QStringLiteral("The audio output \"%1\" could not be opened.")
            .arg(device.description());
    }
    return {};
}

void LanePlayer::pause() {
    if (state_ == State::Playing && sink_) {
        sink_->suspend();
        state_ = State::Paused;
    }
}

void LanePlayer::resume() {
    if (state_ == State::Paused && sink_) {
        sink_->resume();
        state_ = State::Playing;
    }
}

void LanePlayer::stop() {
    release();
}

// Multiplying before dividing keeps integer precision. For example, 1.5 s processed at 44100 Hz
// from start frame 1000 gives 67150. The result is capped at the feed's frame, so it never runs
// ahead of what was handed over.
std::uint64_t LanePlayer::currentFrame() const {
    if (!feed_ || !sink_ || layout_.sampleRate <= 0) {
        return 0;
    }
    const auto heard = static_cast<std::uint64_t>(sink_->processedUSecs()) *
                       static_cast<std::uint64_t>(layout_.sampleRate) / 1000000u;
    return std::min(feed_->startFrame() + heard, feed_->frame());
}

void LanePlayer::onStateChanged() {
    if (!sink_ || !feed_) {
        return;
    }
    const QAudio::State now = sink_->state();
    const QAudio::Error error = sink_->error();
    // Idle before the feed is at its end is left alone; only Idle once every frame is delivered
    // ends the play.
    if (now == QAudio::IdleState && feed_->atEnd()) {
        // Every sample is handed over; what the sink still holds plays out before it stops.
        const qint64 heldMicroseconds = sink_->format().durationForBytes(sink_->bufferSize());
        const std::uint64_t number = sinkNumber_;
        QTimer::singleShot(static_cast<int>(heldMicroseconds / 1000) + 20, this, [this, number] {
            if (!sink_ || sinkNumber_ != number) {
                return;  // stopped or replaced meanwhile
            }
            release();
            if (finished) {
                finished({});
            }
        });
    } else if (now == QAudio::StoppedState && error != QAudio::NoError) {
        release();
        if (finished) {
            finished(QStringLiteral("Playing stopped: the audio output reported an error (%1).")
                         .arg(static_cast<int>(error)));
        }
    }
}

}  // namespace tessaloom::ui
