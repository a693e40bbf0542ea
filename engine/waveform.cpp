/*
 * Draws a sound's waveform as peak columns by reading the interleaved frames of a MixSource in
 * blocks of about 1 MiB. It decodes up to 4096 frames' samples at a time and folds every channel's
 * value into the current column's low, high and full-scale flag. LayoutOf supplies the layout, and
 * a layout with an Unsupported encoding ends the work before any read. ViewColumns then regroups
 * those fine columns for any zoom and scroll position without reading the file again. VersionOf
 * gives the size and modification time against which a stored waveform is checked.
 */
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

}  // namespace

// An empty path, a path that is no regular file, or any failed size or time query returns the
// record with `known` false and zero fields.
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
    // Only equality of this count is meaningful, because the file clock's epoch is the library's
    // own.
    version.modifiedNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    return version;
}

// A closed source gets a default layout, whose encoding is Unsupported, so ComputeWaveform reports
// this problem instead of reading.
SoundLayout LayoutOf(const MixSource& source) {
    if (!source.isOpen()) {
        SoundLayout layout;
        layout.problem =
            source.openProblem().empty() ? "The file cannot be opened." : source.openProblem();
        return layout;
    }
    return source.info().layout;
}

float SampleValue(SampleEncoding encoding, const std::byte* bytes) {
    const auto value = static_cast<float>(DecodeSample(encoding, bytes));
    return std::isnan(value) ? 0.0f : value;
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
    // The column count is capped by the frame count. For example, 1000 columns asked over 300
    // frames give 300 columns of one frame each.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(columns, frames));
    PeakColumns& peaks = wave.columns;
    peaks.frames = frames;
    // Low starts at 1 and high at -1 so that the first sample replaces both; a column no sample
    // reaches keeps low > high.
    peaks.low.assign(count, 1.0f);
    peaks.high.assign(count, -1.0f);
    peaks.fullScale.assign(count, 0);

    const std::uint64_t frameBytes = layout.frameBytes();
    // For example, 2 channels of 3 bytes give 6-byte frames, so one read takes 1048576 / 6 =
    // 174762 frames.
    const std::size_t framesPerRead = std::max<std::size_t>(1, kReadBytes / frameBytes);
    std::vector<std::byte> buffer(framesPerRead * frameBytes);
    // The samples of up to this many frames decoded at a time.
    constexpr std::size_t kDecodedFrames = 4096;
    // Sized for at most kDecodedFrames frames, because the samples are decoded again at every
    // kDecodedFrames-th frame of a read.
    std::vector<double> values(std::min(framesPerRead, kDecodedFrames) *
                               static_cast<std::size_t>(layout.channels));
    const int sampleBytes = layout.bytesPerSample;
    const int channels = layout.channels;

    std::size_t column = 0;
    // The first frame of the next column.
    auto columnEnd = [&](std::size_t c) {
        // For example, 10 frames over 3 columns give column ends of 3, 6 and 10, so the last
        // column holds frames 6 to 9.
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
        const double* decoded = values.data();
        for (std::size_t i = 0; i < take; ++i, ++frame) {
            if (i % kDecodedFrames == 0) {
                const std::size_t next = std::min(kDecodedFrames, take - i);
                DecodeSamples(layout.encoding, at, next * static_cast<std::size_t>(channels),
                              values.data());
                decoded = values.data();
            }
            // The `column + 1 < count` test keeps the last column taking every remaining frame.
            while (frame >= nextColumnAt && column + 1 < count) {
                ++column;
                nextColumnAt = columnEnd(column);
            }
            float& low = peaks.low[column];
            float& high = peaks.high[column];
            for (int c = 0; c < channels; ++c, at += sampleBytes, ++decoded) {
                // As drawn: a NaN float sample as 0.
                float value = static_cast<float>(*decoded);
                if (std::isnan(value)) {
                    value = 0.0f;
                }
                low = std::min(low, value);
                high = std::max(high, value);
                // The full-scale test looks at the stored bytes, not at the decoded value, since
                // it asks for the format's extreme codes.
                if (SampleAtFullScale(layout.encoding, at)) {
                    peaks.fullScale[column] = 1;
                }
                wave.peak = std::max(wave.peak, std::fabs(value));
            }
        }
        if (progress) {
            // Progress is reported once per read, and only when the whole percent changes.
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
    // A file of zero frames does no read, so its caller still sees 100.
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
        // This estimate can be one column too far. The loop below steps back until the column's
        // start is no later than the frame. For example, with 10 frames in 3 fine columns (starts
        // 0, 3, 6), frame 6 gives floor(7*3/10) = 2, and 2 starts at 6.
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
        // A view column lying wholly before frame 0 or past the end keeps its empty values.
        if (start >= frames || end <= 0) {
            continue;
        }
        end = std::min(end, frames);
        const std::size_t from = fineColumnOf(std::max(start, 0.0));
        // End is exclusive, so the last frame touched is ceil(end) - 1. For example, a start of
        // 2.5 with width 1 gives an end of 3.5, touching frames 2 and 3.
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
