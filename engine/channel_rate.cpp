/*
 * Works out where each input channel sits, turns a known layout into weights for a stereo downmix,
 * and applies those weights or a plain channel-count rule to interleaved frames. ChannelLayout
 * asks libsndfile first and falls back to fixed per-container tables. StereoDownmix turns a layout
 * into per-side weights, or into an empty vector, in which case callers use MapChannels. Every
 * buffer is interleaved frame after frame, with the channel count as the stride.
 */
#include "engine/channel_rate.h"

#include <cmath>

namespace tessaloom {
namespace {

// The layouts FLAC and Ogg (Vorbis, Opus) give 3 to 8 channels (index: count - 3).
constexpr int kLeft = SF_CHANNEL_MAP_FRONT_LEFT;
constexpr int kRight = SF_CHANNEL_MAP_FRONT_RIGHT;
constexpr int kCentre = SF_CHANNEL_MAP_FRONT_CENTER;
constexpr int kLfe = SF_CHANNEL_MAP_LFE;
constexpr int kBackLeft = SF_CHANNEL_MAP_REAR_LEFT;
constexpr int kBackRight = SF_CHANNEL_MAP_REAR_RIGHT;
constexpr int kBackCentre = SF_CHANNEL_MAP_REAR_CENTER;
constexpr int kSideLeft = SF_CHANNEL_MAP_SIDE_LEFT;
constexpr int kSideRight = SF_CHANNEL_MAP_SIDE_RIGHT;
const std::vector<int> kFlacLayouts[] = {
    {kLeft, kRight, kCentre},
    {kLeft, kRight, kBackLeft, kBackRight},
    {kLeft, kRight, kCentre, kBackLeft, kBackRight},
    {kLeft, kRight, kCentre, kLfe, kBackLeft, kBackRight},
    {kLeft, kRight, kCentre, kLfe, kBackCentre, kSideLeft, kSideRight},
    {kLeft, kRight, kCentre, kLfe, kBackLeft, kBackRight, kSideLeft, kSideRight},
};
// Ogg puts the centre second and the LFE last, so its rows differ from FLAC's for the same channel
// count.
const std::vector<int> kOggLayouts[] = {
    {kLeft, kCentre, kRight},
    {kLeft, kRight, kBackLeft, kBackRight},
    {kLeft, kCentre, kRight, kBackLeft, kBackRight},
    {kLeft, kCentre, kRight, kBackLeft, kBackRight, kLfe},
    {kLeft, kCentre, kRight, kSideLeft, kSideRight, kBackCentre, kLfe},
    {kLeft, kCentre, kRight, kSideLeft, kSideRight, kBackLeft, kBackRight, kLfe},
};

}  // namespace

std::vector<int> ChannelLayout(SoundInput& input) {
    const int channels = input.info.channels;
    if (channels <= 0) {
        return {};
    }
    // Every entry starts as SF_CHANNEL_MAP_INVALID, and the buffer size is passed in bytes, one
    // int per channel.
    std::vector<int> layout(static_cast<std::size_t>(channels), SF_CHANNEL_MAP_INVALID);
    if (Libs().sf_command(input.sound.get(), SFC_GET_CHANNEL_MAP_INFO, layout.data(),
                          static_cast<int>(layout.size() * sizeof(int))) == SF_TRUE) {
        return layout;
    }
    // Past this point the file named no layout, and only the container tables remain, which cover
    // 3 to 8 channels.
    if (channels < 3 || channels > 8) {
        return {};
    }
    const int container = input.info.format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_FLAC) {
        // Example: 6 FLAC channels give row 3, which is left, right, centre, LFE, back left, back
        // right.
        return kFlacLayouts[channels - 3];
    }
    if (container == SF_FORMAT_OGG) {
        return kOggLayouts[channels - 3];
    }
    return {};
}

std::vector<double> StereoDownmix(const std::vector<int>& layout) {
    const double minus3dB = 1 / std::sqrt(2.0);
    // Example: for that 5.1 layout, left gets raw weights 1 (left), 0.7071 (centre) and 0.7071
    // (back left), summing to 2.4142. After the division they become 0.4142, 0.2929 and 0.2929,
    // and the LFE keeps 0 on both sides.
    std::vector<double> weights(2 * layout.size(), 0.0);
    for (std::size_t c = 0; c < layout.size(); ++c) {
        double* w = &weights[2 * c];
        switch (layout[c]) {
            case SF_CHANNEL_MAP_LEFT:
            case SF_CHANNEL_MAP_FRONT_LEFT:
                w[0] = 1;
                break;
            case SF_CHANNEL_MAP_RIGHT:
            case SF_CHANNEL_MAP_FRONT_RIGHT:
                w[1] = 1;
                break;
            case SF_CHANNEL_MAP_MONO:
            case SF_CHANNEL_MAP_CENTER:
            case SF_CHANNEL_MAP_FRONT_CENTER:
            case SF_CHANNEL_MAP_REAR_CENTER:
                w[0] = w[1] = minus3dB;
                break;
            case SF_CHANNEL_MAP_REAR_LEFT:
            case SF_CHANNEL_MAP_SIDE_LEFT:
                w[0] = minus3dB;
                break;
            case SF_CHANNEL_MAP_REAR_RIGHT:
            case SF_CHANNEL_MAP_SIDE_RIGHT:
                w[1] = minus3dB;
                break;
            case SF_CHANNEL_MAP_LFE:
                break;
            default:
                return {};  // no place in the table
        }
    }
    for (int side = 0; side < 2; ++side) {
        double sum = 0;
        for (std::size_t c = 0; c < layout.size(); ++c) {
            sum += weights[2 * c + static_cast<std::size_t>(side)];
        }
        // A layout whose channels all lie on one side, such as only left and back left, gives a
        // zero sum for the other side, so the division is never reached.
        if (sum == 0) {
            return {};  // nothing for this side: the layout is no surround layout
        }
        for (std::size_t c = 0; c < layout.size(); ++c) {
            weights[2 * c + static_cast<std::size_t>(side)] /= sum;
        }
    }
    return weights;
}

void DownmixToStereo(const double* in, int from, const std::vector<double>& weights, double* out,
                     std::size_t frames) {
    const auto width = static_cast<std::size_t>(from);
    for (std::size_t f = 0; f < frames; ++f) {
        const double* frame = in + f * width;
        double left = 0;
        double right = 0;
        for (std::size_t c = 0; c < width; ++c) {
            // weights holds a left and a right weight for each input channel, so each output pair
            // is a weighted sum over the whole input frame.
            left += weights[2 * c] * frame[c];
            right += weights[2 * c + 1] * frame[c];
        }
        out[2 * f] = left;
        out[2 * f + 1] = right;
    }
}

void MapChannels(const double* in, int from, double* out, int to, std::size_t frames) {
    if (from == to) {
        std::copy(in, in + frames * static_cast<std::size_t>(from), out);
        return;
    }
    // The single input channel is copied into every output channel.
    if (from == 1) {
        const auto width = static_cast<std::size_t>(to);
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t c = 0; c < width; ++c) {
                out[f * width + c] = in[f];
            }
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const double* frameIn = in + f * static_cast<std::size_t>(from);
        double* frameOut = out + f * static_cast<std::size_t>(to);
        // Output channel c averages input channels c, c + to, c + 2·to and so on: 6 into 2 gives
        // channel 0 the mean of 0, 2 and 4, and channel 1 the mean of 1, 3 and 5.
        if (from > to) {
            for (int c = 0; c < to; ++c) {
                double sum = 0;
                int count = 0;
                for (int j = c; j < from; j += to) {
                    sum += frameIn[j];
                    ++count;
                }
                frameOut[c] = sum / count;
            }
        } else {
            // Fewer channels into more keeps the input channels in place and zeroes the extra
            // ones.
            std::copy(frameIn, frameIn + from, frameOut);
            std::fill(frameOut + from, frameOut + to, 0.0);
        }
    }
}

}  // namespace tessaloom
