/*
 * Maps libsndfile's format code to the engine's sample encoding, and finds where a WAV-family
 * input's samples lie so they can be written directly. LocateSamples refuses big-endian samples,
 * encodings with no byte width, files with no data chunk, and containers where libsndfile's
 * reading and the file's own parsed layout disagree. It then builds the layout from libsndfile's
 * channels, rate and frames plus the file's data offset.
 */
#include "engine/model_layout.h"

#include <cstdint>

namespace tessaloom {

SampleEncoding EncodingOfSndfile(int format) {
    // Only the subtype bits are compared, so a 16-bit WAV and a 16-bit RF64 both give Signed16.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            return SampleEncoding::Unsigned8;
        case SF_FORMAT_PCM_16:
            return SampleEncoding::Signed16;
        case SF_FORMAT_PCM_24:
            return SampleEncoding::Signed24;
        case SF_FORMAT_PCM_32:
            return SampleEncoding::Signed32;
        case SF_FORMAT_FLOAT:
            return SampleEncoding::Float32;
        case SF_FORMAT_DOUBLE:
            return SampleEncoding::Float64;
        case SF_FORMAT_ULAW:
            return SampleEncoding::Ulaw;
        case SF_FORMAT_ALAW:
            return SampleEncoding::Alaw;
        default:
            return SampleEncoding::Unsupported;
    }
}

std::optional<SoundLayout> LocateSamples(const SoundInput& input) {
    const int container = input.info.format & SF_FORMAT_TYPEMASK;
    // Only an explicit big-endian flag is refused here.
    if ((input.info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG) {
        return std::nullopt;
    }
    const SampleEncoding encoding = EncodingOfSndfile(input.info.format);
    const int bytesPerSample = BytesPerSample(encoding);
    if (bytesPerSample == 0) {
        return std::nullopt;
    }
    const SoundLayout& file = input.file->info().layout;
    if (!file.hasData) {
        return std::nullopt;
    }
    // For RIFF the header's bits per sample must match the encoding's width, e.g. Signed24 at 3
    // bytes needs 24.
    const bool riff = (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) &&
                      file.container == WaveContainer::Riff && file.hasFormat &&
                      file.bitsPerSample == 8 * bytesPerSample;
    const bool rf64 = container == SF_FORMAT_RF64 && file.container == WaveContainer::Rf64;
    const bool wave64 = container == SF_FORMAT_W64 && file.container == WaveContainer::Wave64;
    if (!riff && !rf64 && !wave64) {
        return std::nullopt;
    }
    SoundLayout layout;
    layout.container = file.container;
    layout.encoding = encoding;
    layout.bytesPerSample = bytesPerSample;
    layout.channels = input.info.channels;
    layout.sampleRate = input.info.samplerate;
    layout.frames = static_cast<std::uint64_t>(input.info.frames);
    layout.dataStart = file.dataStart;
    // The length comes from libsndfile's frame count, not from the file's chunk size.
    layout.dataBytes = layout.frames * layout.frameBytes();
    // dataStart is checked against the size first, so the unsigned subtraction that follows cannot
    // wrap.
    if (layout.dataStart > input.file->size() ||
        layout.dataBytes > input.file->size() - layout.dataStart) {
        return std::nullopt;
    }
    return layout;
}

}  // namespace tessaloom
