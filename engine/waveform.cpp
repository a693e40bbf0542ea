#include "engine/waveform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "fs/path_helpers.h"

namespace tessaloom {
namespace {

// Bytes read at a time.
constexpr std::size_t kReadBytes = 1 << 20;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::int32_t Signed24(const std::byte* bytes) {
    std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) |
                          static_cast<std::uint32_t>(bytes[1]) << 8 |
                          static_cast<std::uint32_t>(bytes[2]) << 16;
    if (value & 0x800000u) {
        value |= 0xFF000000u;
    }
    return static_cast<std::int32_t>(value);
}

std::int16_t Signed16(const std::byte* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8));
}

std::uint32_t Unsigned32(const std::byte* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

FileVersion VersionOf(const std::string& path) {
    namespace stdfs = std::filesystem;
    FileVersion version;
    std::error_code error;
    const stdfs::path where = ToPath(path);
    if (path.empty() || !stdfs::is_regular_file(where, error) || error) {
        return version;
    }
    const auto size = stdfs::file_size(where, error);
    if (error) {
        return version;
    }
    const auto modified = stdfs::last_write_time(where, error);
    if (error) {
        return version;
    }
    version.known = true;
    version.sizeBytes = size;
    version.modifiedNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    return version;
}

SoundLayout LayoutOf(const MixSource& source) {
    SoundLayout layout;
    const WaveInfo& info = source.info();
    const WaveHeader& header = source.header();
    if (!source.isOpen()) {
        layout.problem =
            source.openProblem().empty() ? "The file cannot be opened." : source.openProblem();
        return layout;
    }
    if (!info.riffWave || !info.hasFormat || !info.hasData) {
        layout.problem = "Not a WAV file with a format and a data chunk.";
        return layout;
    }
    const int bits = header.BitsPerSample;
    const bool integer = info.formatCode == kFormatPcm || info.formatCode == kFormatExtensible;
    if (integer && bits == 8) {
        layout.encoding = SampleEncoding::Unsigned8;
    } else if (integer && bits == 16) {
        layout.encoding = SampleEncoding::Signed16;
    } else if (integer && bits == 24) {
        layout.encoding = SampleEncoding::Signed24;
    } else if (integer && bits == 32) {
        layout.encoding = SampleEncoding::Signed32;
    } else if (info.formatCode == kFormatFloat && bits == 32) {
        layout.encoding = SampleEncoding::Float32;
    } else {
        layout.problem = "Samples of format " + std::to_string(info.formatCode) + " with " +
                         std::to_string(bits) + " bits cannot be shown.";
        return layout;
    }
    if (header.Channels <= 0 || header.SampleRate <= 0) {
        layout.encoding = SampleEncoding::Unsupported;
        layout.problem = "The header declares " + std::to_string(header.Channels) +
                         " channels at " + std::to_string(header.SampleRate) + " Hz.";
        return layout;
    }
    layout.channels = header.Channels;
    layout.sampleRate = header.SampleRate;
    layout.bytesPerSample = bits / 8;
    layout.dataStart = static_cast<std::uint64_t>(header.dataStart());
    layout.frames = header.DataSize / layout.frameBytes();
    return layout;
}

float SampleValue(SampleEncoding encoding, const std::byte* bytes) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            return (static_cast<float>(bytes[0]) - 128.0f) / 128.0f;
        case SampleEncoding::Signed16:
            return static_cast<float>(Signed16(bytes)) / 32768.0f;
        case SampleEncoding::Signed24:
            return static_cast<float>(Signed24(bytes)) / 8388608.0f;
        case SampleEncoding::Signed32:
            return static_cast<float>(
                static_cast<double>(static_cast<std::int32_t>(Unsigned32(bytes))) / 2147483648.0);
        case SampleEncoding::Float32: {
            float value;
            const std::uint32_t raw = Unsigned32(bytes);
            std::memcpy(&value, &raw, sizeof value);
            return std::isnan(value) ? 0.0f : value;
        }
        case SampleEncoding::Unsupported:
            break;
    }
    return 0.0f;
}

bool SampleAtFullScale(SampleEncoding encoding, const std::byte* bytes) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            return bytes[0] == std::byte{0} || bytes[0] == std::byte{0xFF};
        case SampleEncoding::Signed16: {
            const std::int16_t value = Signed16(bytes);
            return value == -32768 || value == 32767;
        }
        case SampleEncoding::Signed24: {
            const std::int32_t value = Signed24(bytes);
            return value == -8388608 || value == 8388607;
        }
        case SampleEncoding::Signed32: {
            const auto value = static_cast<std::int32_t>(Unsigned32(bytes));
            return value == INT32_MIN || value == INT32_MAX;
        }
        case SampleEncoding::Float32:
            return std::fabs(SampleValue(encoding, bytes)) >= 1.0f;
        case SampleEncoding::Unsupported:
            break;
    }
    return false;
}

Waveform ComputeWaveform(const MixSource& source, std::size_t columns,
                         const std::function<void(int percent)>& progress,
                         const std::function<bool()>& stop) {
    Waveform wave;
    wave.layout = LayoutOf(source);
    const SoundLayout& layout = wave.layout;
    if (layout.encoding == SampleEncoding::Unsupported) {
        wave.problem = layout.problem;
        return wave;
    }
    const std::uint64_t frames = layout.frames;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(columns, frames));
    PeakColumns& peaks = wave.columns;
    peaks.frames = frames;
    peaks.low.assign(count, 1.0f);
    peaks.high.assign(count, -1.0f);
    peaks.fullScale.assign(count, 0);

    const std::uint64_t frameBytes = layout.frameBytes();
    const std::size_t framesPerRead = std::max<std::size_t>(1, kReadBytes / frameBytes);
    std::vector<std::byte> buffer(framesPerRead * frameBytes);
    const int sampleBytes = layout.bytesPerSample;
    const int channels = layout.channels;

    std::size_t column = 0;
    // The first frame of the next column.
    auto columnEnd = [&](std::size_t c) {
        return count == 0 ? frames : (static_cast<std::uint64_t>(c) + 1) * frames / count;
    };
    std::uint64_t nextColumnAt = columnEnd(0);
    int reported = -1;
    for (std::uint64_t frame = 0; frame < frames;) {
        if (stop && stop()) {
            wave.problem = "Stopped.";
            return wave;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(framesPerRead, frames - frame));
        const std::span<std::byte> chunk(buffer.data(), take * frameBytes);
        if (std::error_code error = source.readAt(layout.dataStart + frame * frameBytes, chunk)) {
            wave.problem = "Reading the samples failed: " + error.message();
            return wave;
        }
        const std::byte* at = buffer.data();
        for (std::size_t i = 0; i < take; ++i, ++frame) {
            while (frame >= nextColumnAt && column + 1 < count) {
                ++column;
                nextColumnAt = columnEnd(column);
            }
            float& low = peaks.low[column];
            float& high = peaks.high[column];
            for (int c = 0; c < channels; ++c, at += sampleBytes) {
                const float value = SampleValue(layout.encoding, at);
                low = std::min(low, value);
                high = std::max(high, value);
                if (SampleAtFullScale(layout.encoding, at)) {
                    peaks.fullScale[column] = 1;
                }
                wave.peak = std::max(wave.peak, std::fabs(value));
            }
        }
        if (progress) {
            const int percent = static_cast<int>(frame * 100 / frames);
            if (percent != reported) {
                reported = percent;
                progress(percent);
            }
        }
    }
    wave.reachesFullScale =
        std::any_of(peaks.fullScale.begin(), peaks.fullScale.end(), [](auto f) { return f; });
    wave.complete = true;
    if (progress && reported != 100) {
        progress(100);
    }
    return wave;
}

PeakColumns ViewColumns(const PeakColumns& fine, double firstFrame, double framesPerColumn,
                        int count) {
    PeakColumns view;
    view.frames = fine.frames;
    const std::size_t columns = static_cast<std::size_t>(std::max(count, 0));
    view.low.assign(columns, 1.0f);
    view.high.assign(columns, -1.0f);
    view.fullScale.assign(columns, 0);
    const std::size_t fineCount = fine.size();
    if (fineCount == 0 || fine.frames == 0 || framesPerColumn <= 0) {
        return view;
    }
    const double frames = static_cast<double>(fine.frames);
    // Fine column i starts at floor(i * frames / fineCount); the one holding frame x is the
    // largest i with that start <= x.
    auto fineColumnOf = [&](double frame) {
        const double at = std::floor(frame);
        auto i = static_cast<std::int64_t>(std::floor((at + 1) * fineCount / frames));
        i = std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(fineCount) - 1);
        while (i > 0 &&
               static_cast<double>(static_cast<std::uint64_t>(i) * fine.frames / fineCount) > at) {
            --i;
        }
        return static_cast<std::size_t>(i);
    };
    for (std::size_t c = 0; c < columns; ++c) {
        const double start = firstFrame + static_cast<double>(c) * framesPerColumn;
        double end = start + framesPerColumn;  // exclusive
        if (start >= frames || end <= 0) {
            continue;
        }
        end = std::min(end, frames);
        const std::size_t from = fineColumnOf(std::max(start, 0.0));
        const std::size_t to = fineColumnOf(std::max(std::ceil(end) - 1, 0.0));
        for (std::size_t i = from; i <= to; ++i) {
            view.low[c] = std::min(view.low[c], fine.low[i]);
            view.high[c] = std::max(view.high[c], fine.high[i]);
            view.fullScale[c] = view.fullScale[c] | fine.fullScale[i];
        }
    }
    return view;
}

}  // namespace tessaloom
