// Channel counts and sample rates: the rule that maps one channel count to another
// (MapChannels) and the input the output is not modelled on, delivered in the output's rate
// (resampled with libsoxr) and channel count (ConvertedStream).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/sample_codec.h"
#include "engine/sound_file.h"
#include "engine/sound_libraries.h"

namespace tessaloom {

// Maps `frames` frames of `from` channels to `to` channels (see convert.h for the rule).
void MapChannels(const double* in, int from, double* out, int to, std::size_t frames);

// Where each channel of an input sits (SF_CHANNEL_MAP_* values, one per channel): as libsndfile
// reads it from the file (a WAVE_FORMAT_EXTENSIBLE channel mask, an AIFF or CAF layout), or,
// where the file names none, the layout its container gives its channel count (FLAC, Ogg
// Vorbis and Opus). Empty when neither is known (a WAV file of more than two channels without a
// channel mask).
std::vector<int> ChannelLayout(SoundInput& input);

// The weights of the standard downmix of `layout` to two channels, weights[2 × c + side] for
// input channel c and side 0 (left) or 1 (right): left and right kept, the centre and the
// surrounds (back, side, back centre) to their sides (the centres to both) at -3 dB (1/√2), the
// LFE left out; each side's weights then divided by their sum, so that a full-scale signal in
// every channel gives full scale, as the average of the plain rule does, and never more. Empty
// when a channel has no place in the table (see convert.h).
std::vector<double> StereoDownmix(const std::vector<int>& layout);

// Maps `frames` frames of `from` channels to two through `weights` (StereoDownmix).
void DownmixToStereo(const double* in, int from, const std::vector<double>& weights, double* out,
                     std::size_t frames);

// Whether libsndfile's reads of a file of `format` (SF_FORMAT_*) can give samples that are no
// numbers: float samples and what is decoded in float, not integer PCM nor G.711.
inline bool MayReadNonFinite(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return false;
        default:
            return true;
    }
}

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { Libs().soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// The buffers and the resampler of one converted stream, kept for the next mix: a vector
// resized within its capacity allocates nothing, and a resampler of the same rates and channel
// count is cleared and used again.
struct StreamBuffers {
    std::vector<double> raw;
    std::vector<double> pending;
    std::vector<double> work;
    SoxrPtr resampler;
    double rateIn = 0;
    double rateOut = 0;
    unsigned channels = 0;
};

// The input the output is not modelled on, delivered in the output's rate and channel count:
// silence after its end, or its beginning again when looping.
class ConvertedStream {
  public:
    // May throw std::bad_alloc.
    ConvertedStream(SoundInput& input, int channelsOut, double rateOut, bool loop,
                    std::size_t bufferFrames, StreamBuffers& buffers, bool leaveMono = false)
        : input_(input),
          channelsIn_(input.info.channels),
          channelsOut_(channelsOut),
          leaveMono_(leaveMono && channelsIn_ == 1 && channelsOut_ == 2),
          loop_(loop && input.info.frames > 0),
          bufferFrames_(bufferFrames),
          raw_(buffers.raw),
          pending_(buffers.pending),
          work_(buffers.work) {
        // More than two channels into two: by their places where the layout is known.
        if (channelsIn_ > 2 && channelsOut_ == 2) {
            downmix_ = StereoDownmix(ChannelLayout(input));
            plainRule_ = downmix_.empty();
        }
        // Channels are mapped before resampling when that leaves fewer to resample.
        mapFirst_ = channelsIn_ > channelsOut_;
        workChannels_ = mapFirst_ ? channelsOut_ : channelsIn_;
        raw_.resize(bufferFrames_ * static_cast<std::size_t>(channelsIn_));
        const double rateIn = input.info.samplerate;
        if (rateIn != rateOut) {
            const auto channels = static_cast<unsigned>(workChannels_);
            if (buffers.resampler && buffers.rateIn == rateIn && buffers.rateOut == rateOut &&
                buffers.channels == channels && !Libs().soxr_clear(buffers.resampler.get())) {
                resampler_ = buffers.resampler.get();
            } else {
                buffers.resampler.reset();
                soxr_io_spec_t io = Libs().soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
                soxr_quality_spec_t quality = Libs().soxr_quality_spec(SOXR_HQ, 0);
                soxr_error_t error = nullptr;
                buffers.resampler.reset(
                    Libs().soxr_create(rateIn, rateOut, channels, &error, &io, &quality, nullptr));
                if (error) {
                    problem_ = error;
                    buffers.resampler.reset();
                } else {
                    buffers.rateIn = rateIn;
                    buffers.rateOut = rateOut;
                    buffers.channels = channels;
                    resampler_ = buffers.resampler.get();
                }
            }
            pending_.resize(bufferFrames_ * static_cast<std::size_t>(workChannels_));
        }
        work_.resize(bufferFrames_ * static_cast<std::size_t>(std::max(channelsIn_, channelsOut_)));
    }

    const std::string& problem() const { return problem_; }

    // Starts the input at its own frame `frame` (taken modulo its length) rather than at its
    // beginning: it runs on to its end, then from its beginning again, as though it had been
    // rotated; without looping it ends once it has given its whole length. Called before the
    // first produce(). False when the input cannot seek there.
    bool startAt(std::uint64_t frame) {
        const auto length = static_cast<std::uint64_t>(std::max<sf_count_t>(input_.info.frames, 0));
        if (length == 0 || frame % length == 0) {
            return true;
        }
        if (!input_.seek(frame % length)) {
            return false;
        }
        if (!loop_) {
            left_ = length;
        }
        return true;
    }

    // True when more than two channels go into two by the plain rule (the average of every
    // other channel), their layout being unknown.
    bool plainChannelRule() const { return plainRule_; }

    // The samples read so far that were no numbers, read as silence (SilenceNonFinite) before
    // anything else was done with them.
    std::uint64_t nonFinite() const { return nonFinite_; }

    // The channels produce() delivers: the output's, or, where asked for, the one channel of a
    // one-channel input for a two-channel output, which the caller copies to both.
    int deliveredChannels() const { return leaveMono_ ? 1 : channelsOut_; }

    // Fills `frames` (at most the buffer size) frames of deliveredChannels() into `out`.
    void produce(double* out, std::size_t frames) {
        // Samples are read or resampled straight into `out` where no channel is mapped after.
        if (!resampler_ && problem_.empty()) {
            const auto in = static_cast<std::size_t>(channelsIn_);
            double* read = channelsIn_ == deliveredChannels() ? out : raw_.data();
            std::size_t got = readSource(read, frames);
            std::fill(read + got * in, read + frames * in, 0.0);
            if (read != out) {
                mapChannels(raw_.data(), out, frames);
            }
            return;
        }
        std::size_t produced = 0;
        const std::size_t w = static_cast<std::size_t>(workChannels_);
        double* work = workChannels_ == deliveredChannels() ? out : work_.data();
        while (produced < frames && resampler_) {
            if (pendingAt_ == pendingCount_ && !ended_) {
                // Read straight into the resampler's input unless the channels are mapped first.
                std::size_t got =
                    readSource(mapFirst_ ? raw_.data() : pending_.data(), bufferFrames_);
                if (got == 0) {
                    ended_ = true;
                } else if (mapFirst_) {
                    mapChannels(raw_.data(), pending_.data(), got);
                }
                pendingAt_ = 0;
                pendingCount_ = got;
            }
            std::size_t used = 0;
            std::size_t done = 0;
            const double* in = ended_ ? nullptr : pending_.data() + pendingAt_ * w;
            soxr_error_t error =
                Libs().soxr_process(resampler_, in, ended_ ? 0 : pendingCount_ - pendingAt_, &used,
                                    work + produced * w, frames - produced, &done);
            if (error) {
                problem_ = error;
                break;
            }
            pendingAt_ += used;
            produced += done;
            if (ended_ && done == 0) {
                break;  // drained
            }
        }
        std::fill(work + produced * w, work + frames * w, 0.0);
        if (work != out) {
            mapChannels(work_.data(), out, frames);
        }
    }

  private:
    // Maps frames of the input's channels to the output's.
    void mapChannels(const double* in, double* out, std::size_t frames) const {
        if (downmix_.empty()) {
            MapChannels(in, channelsIn_, out, channelsOut_, frames);
        } else {
            DownmixToStereo(in, channelsIn_, downmix_, out, frames);
        }
    }

    // Reads up to `frames` frames of the input, from its start again when looping.
    std::size_t readSource(double* destination, std::size_t frames) {
        std::size_t got = 0;
        while (got < frames) {
            double* at = destination + got * static_cast<std::size_t>(channelsIn_);
            const std::size_t want =
                left_ ? static_cast<std::size_t>(std::min<std::uint64_t>(frames - got, *left_))
                      : frames - got;
            if (want == 0) {
                break;
            }
            std::size_t now = input_.read(at, want);
            if (left_) {
                *left_ -= now;
            }
            if (mayReadNonFinite_) {
                nonFinite_ += SilenceNonFinite(at, now * static_cast<std::size_t>(channelsIn_));
            }
            got += now;
            if (got == frames || input_.io.error) {
                break;
            }
            // A started input (startAt) wraps to its beginning until it has given its length.
            if ((!loop_ && !left_) || (now == 0 && rewound_) || !input_.seek(0)) {
                break;
            }
            rewound_ = now == 0;
        }
        if (got > 0) {
            rewound_ = false;
        }
        return got;
    }

    SoundInput& input_;
    int channelsIn_;
    int channelsOut_;
    bool leaveMono_;
    bool loop_;
    std::size_t bufferFrames_;
    bool mapFirst_ = false;
    int workChannels_ = 0;
    std::vector<double>& raw_;
    std::vector<double>& pending_;
    std::vector<double>& work_;
    soxr_t resampler_ = nullptr;  // the one in the buffers, when resampling
    std::string problem_;
    std::size_t pendingAt_ = 0;
    std::size_t pendingCount_ = 0;
    bool ended_ = false;
    bool rewound_ = false;
    // What is left to read of an input started past its beginning and not looped (startAt).
    std::optional<std::uint64_t> left_;
    std::vector<double> downmix_;  // the weights of a downmix by layout, where known
    bool plainRule_ = false;
    bool mayReadNonFinite_ = MayReadNonFinite(input_.info.format);
    std::uint64_t nonFinite_ = 0;
};

}  // namespace tessaloom
