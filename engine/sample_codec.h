// The sample encodings of WAV-family files, little-endian and interleaved: how one stored sample
// reads as a fraction of full scale, and how a fraction of full scale is stored.
//
//   Unsigned8   8-bit unsigned PCM: 128 is silence; (code - 128) / 128.
//   Signed16    16-bit two's complement: value / 32768.
//   Signed24    24-bit two's complement in three bytes: value / 8388608.
//   Signed32    32-bit two's complement: value / 2147483648.
//   Float32     IEEE 754 single precision, as stored (may exceed 1, may be NaN).
//   Float64     IEEE 754 double precision, as stored.
//   Alaw, Ulaw  G.711 8-bit codes: the 16-bit linear value they stand for, / 32768 (A-law
//               reaches ±32256, u-law ±32124).
//
// Integer values are exact in a double (an integer times a power of two). Each encoding has a
// plain reference decoder (DecodeSample, one sample) and a fast block decoder (DecodeSamples);
// the two give the same bits for every stored sample. Nothing here reads files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaloom {

enum class SampleEncoding {
    Unsupported,
    Unsigned8,
    Signed16,
    Signed24,
    Signed32,
    Float32,
    Float64,
    Alaw,
    Ulaw
};

// A short name of the encoding: "16-bit", "32-bit float", "A-law"...; empty for Unsupported.
const char* SampleEncodingName(SampleEncoding encoding);

// Bytes one sample of `encoding` takes; 0 for Unsupported.
int BytesPerSample(SampleEncoding encoding);

// True for the integer PCM encodings (8-bit unsigned, 16/24/32-bit signed): values exact
// multiples of a power of two, which libsndfile's normalised reads also give.
bool DecodesExactly(SampleEncoding encoding);

// The reference decoder: the sample at `bytes` as a fraction of full scale. 0 for Unsupported.
double DecodeSample(SampleEncoding encoding, const std::byte* bytes);

// The fast decoder: `count` samples from `in` into `out`, the same values DecodeSample gives.
// Nothing is written for Unsupported.
void DecodeSamples(SampleEncoding encoding, const std::byte* in, std::size_t count, double* out);

// Whether the sample at `bytes` is at full scale: one of the two extreme codes of an integer or
// G.711 encoding, or a float of magnitude 1 or more.
bool SampleAtFullScale(SampleEncoding encoding, const std::byte* bytes);

// The rule for samples that are no numbers, which only float encodings can store (NaN, an
// infinity): every mix takes them as silence, 0. Replaces each such sample of the `count` at
// `samples` by 0 and returns how many it replaced.
std::size_t SilenceNonFinite(double* samples, std::size_t count);

// G.711 codes and the 16-bit linear values they stand for.
std::int16_t AlawToLinear(std::uint8_t code);
std::int16_t UlawToLinear(std::uint8_t code);
std::uint8_t LinearToAlaw(int sample);
std::uint8_t LinearToUlaw(int sample);

// `value` × `scale` rounded to the nearest integer (halfway cases to even) and clamped to
// [low, high]; NaN gives `low`.
std::int64_t RoundClamped(double value, double scale, std::int64_t low, std::int64_t high);

// Stores `count` fractions of full scale as samples of `encoding`: integers and G.711 codes
// rounded and clamped (RoundClamped, G.711 through 16-bit linear), floats as they are (a
// double narrowed to single precision for Float32). Nothing is written for Unsupported.
void EncodeSamples(SampleEncoding encoding, const double* samples, std::size_t count,
                   std::byte* out);

}  // namespace tessaloom
