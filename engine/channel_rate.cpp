#include "engine/channel_rate.h"

namespace tessaloom {

void MapChannels(const double* in, int from, double* out, int to, std::size_t frames) {
    if (from == to) {
        std::copy(in, in + frames * static_cast<std::size_t>(from), out);
        return;
    }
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
            std::copy(frameIn, frameIn + from, frameOut);
            std::fill(frameOut + from, frameOut + to, 0.0);
        }
    }
}

}  // namespace tessaloom
