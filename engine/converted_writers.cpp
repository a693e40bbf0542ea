#include "engine/converted_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <system_error>

#include "engine/mix_text.h"
#include "engine/model_layout.h"
#include "engine/sample_codec.h"
#include "engine/sound_libraries.h"

namespace tessaloom {
namespace {

// The bits of an integer output encoding's samples (A-law and u-law as their 16-bit linear
// samples).
int IntegerBits(int encoding) {
    return encoding == SF_FORMAT_PCM_U8 || encoding == SF_FORMAT_PCM_S8 ? 8
           : encoding == SF_FORMAT_PCM_24                               ? 24
           : encoding == SF_FORMAT_PCM_32                               ? 32
                                                                        : 16;
}

// libsndfile's format for an output in `container` whose samples are `encoding` (the model's or
// those asked for), as the output containers hold them (see OutputContainer). A WAV
// output is RF64, downgraded to a plain WAV file while its sizes fit in 32 bits.
int ContainerFormat(OutputContainer container, int encoding) {
    switch (container) {
        case OutputContainer::Flac:
            return SF_FORMAT_FLAC |
                   (encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8
                    : encoding == SF_FORMAT_PCM_16 || encoding == SF_FORMAT_ULAW ||
                            encoding == SF_FORMAT_ALAW
                        ? SF_FORMAT_PCM_16
                        : SF_FORMAT_PCM_24);
        case OutputContainer::Vorbis:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case OutputContainer::Aiff:
            return SF_FORMAT_AIFF | (encoding == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8 : encoding);
        case OutputContainer::Wav:
            break;
    }
    return SF_FORMAT_RF64 | encoding;
}

// The most channels and the highest rate a FLAC stream holds.
constexpr int kFlacMostChannels = 8;
constexpr int kFlacHighestRate = 655350;
// libsndfile's Vorbis quality, 0 to 1.
constexpr double kVorbisQuality = 0.5;

}  // namespace

int EncodingOf(OutputSamples samples, int model) {
    switch (samples) {
        case OutputSamples::Pcm16:
            return SF_FORMAT_PCM_16;
        case OutputSamples::Pcm24:
            return SF_FORMAT_PCM_24;
        case OutputSamples::Pcm32:
            return SF_FORMAT_PCM_32;
        case OutputSamples::Float:
            return SF_FORMAT_FLOAT;
        case OutputSamples::Model:
            break;
    }
    return model;
}

std::optional<int> WriterFormat(OutputContainer container, int encoding, OutputSamples samples,
                                int channels, int rate) {
    SF_INFO target{};
    target.samplerate = rate;
    target.channels = channels;
    target.format = ContainerFormat(container, encoding);
    if (!Libs().sf_format_check(&target) && samples == OutputSamples::Model) {
        target.format = ContainerFormat(container, SF_FORMAT_FLOAT);
    }
    const bool flacTooWide = container == OutputContainer::Flac &&
                             (channels > kFlacMostChannels || rate > kFlacHighestRate);
    if (!Libs().sf_format_check(&target) || channels > 1024 || flacTooWide) {
        return std::nullopt;
    }
    return target.format;
}

ClipLimits ClipLimitsOf(int encoding) {
    // The samples rounded past the output's range (as RoundClamped rounds them, halfway
    // cases to even) are clipped: from (high + 1/2) / scale up, below (low - 1/2) / scale.
    // A-law and u-law go through 16-bit linear samples.
    // Vorbis is fed samples clamped to full scale: those past it are clipped.
    ClipLimits limits;
    if (encoding == SF_FORMAT_VORBIS) {
        limits.above = std::nextafter(1.0, 2.0);
        limits.below = -1.0;
    } else {
        const int bits = IntegerBits(encoding);
        const double scale = std::ldexp(1.0, bits - 1);
        limits.above = (scale - 0.5) / scale;
        limits.below = (-scale - 0.5) / scale;
    }
    return limits;
}

bool LaidOutWriter::write(const double* mixed, std::size_t count) {
    EncodeSamples(EncodingOfSndfile(encoding_), mixed, count, bytes_.data());
    if (auto error = output_.write(
            std::span(bytes_).first(count * static_cast<std::size_t>(bytesPerSample_)))) {
        frame_.writeFailed(error);
        return false;
    }
    return true;
}

bool SndfileWriter::open(const std::string& mergedFile, StepReporter& reporter, int rate,
                         int channels, int format) {
    encoding_ = format & SF_FORMAT_SUBMASK;
    SF_INFO target{};
    target.samplerate = rate;
    target.channels = channels;
    target.format = format;
    writerIo_ = VirtualOutput{&output_, 0, {}};
    writer_.reset(Libs().sf_open_virtual(&kVirtualOutputIo, SFM_WRITE, &target, &writerIo_));
    if (!writer_) {
        reporter.report(kLineOpenMerged,
                        mix_text::CannotCreateSound(mergedFile, Libs().sf_strerror(nullptr)));
        return false;
    }
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
        // A plain WAV file while the sizes fit in 32 bits; RF64 past them.
        Libs().sf_command(writer_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    } else if (encoding_ == SF_FORMAT_VORBIS) {
        double quality = kVorbisQuality;
        Libs().sf_command(writer_.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    return true;
}

// Integers are rounded and clamped here (libsndfile's own conversion from fractions scales by
// 0x7FFF), float samples go as they are.
bool SndfileWriter::write(double* mixed, std::size_t frames, std::size_t channels) {
    const std::size_t count = frames * channels;
    sf_count_t written = 0;
    if (encoding_ == SF_FORMAT_FLOAT || encoding_ == SF_FORMAT_DOUBLE) {
        written = Libs().sf_writef_double(writer_.get(), mixed, static_cast<sf_count_t>(frames));
    } else if (encoding_ == SF_FORMAT_VORBIS) {
        // Clamped to full scale in place: the mixed block is not read again once written.
        for (std::size_t i = 0; i < count; ++i) {
            mixed[i] = std::clamp(mixed[i], -1.0, 1.0);
        }
        written = Libs().sf_writef_double(writer_.get(), mixed, static_cast<sf_count_t>(frames));
    } else {
        const int bits = IntegerBits(encoding_);
        const double scale = std::ldexp(1.0, bits - 1);
        const std::int64_t high = (std::int64_t{1} << (bits - 1)) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t value = RoundClamped(mixed[i], scale, -high - 1, high);
            integers_[i] = static_cast<int>(static_cast<std::uint32_t>(value) << (32 - bits));
        }
        written =
            Libs().sf_writef_int(writer_.get(), integers_.data(), static_cast<sf_count_t>(frames));
    }
    if (written != static_cast<sf_count_t>(frames)) {
        frame_.writeFailed(writerIo_.error ? writerIo_.error
                                           : std::make_error_code(std::errc::io_error));
        return false;
    }
    return true;
}

bool SndfileWriter::close() {
    const int status = Libs().sf_close(writer_.release());
    if (writerIo_.error || status != 0) {
        frame_.writeFailed(writerIo_.error ? writerIo_.error
                                           : std::make_error_code(std::errc::io_error));
        return false;
    }
    return true;
}

}  // namespace tessaloom
