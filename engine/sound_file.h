// libsndfile's files through the engine's own file access: an input read as sound
// (SoundInput) through a MixSource, so that what is opened is checked the engine's way and read
// at explicit offsets, and libsndfile writing into a ReplacingOutput (VirtualOutput).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "engine/mix_source.h"
#include "engine/replacing_output.h"
#include "engine/sound_libraries.h"

namespace tessaloom {

// libsndfile's and libsoxr's functions. Every entry point of the converted mix loads them first
// and goes no further when they cannot be loaded.
const SoundLibraries& Libs();

// What libsndfile reads an input through.
struct VirtualInput {
    const MixSource* file = nullptr;
    sf_count_t position = 0;
    std::error_code error;  // the first read that failed
    bool shrank = false;    // the file held fewer bytes than when it was opened
    // libsndfile has read the header: from then on a read that fails gives zeros and the reads
    // go on after it, so that the samples after the bytes not read keep their place.
    bool opened = false;
    // Where given, the bytes read ahead of libsndfile's reads of a few kilobytes each:
    // [windowStart, windowStart + windowBytes) of the file.
    std::span<std::byte> window;
    std::uint64_t windowStart = 0;
    std::size_t windowBytes = 0;
};

// libsndfile writing into the engine's replacing output: it goes back to fill in the header.
struct VirtualOutput {
    ReplacingOutput* output = nullptr;
    sf_count_t position = 0;
    std::error_code error;  // the first write that failed
};
// The callbacks libsndfile writes an output through (data: a VirtualOutput).
extern SF_VIRTUAL_IO kVirtualOutputIo;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { Libs().sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// An input open as sound.
struct SoundInput {
    const MixSource* file = nullptr;
    VirtualInput io;
    SndfilePtr sound;
    SF_INFO info{};

    // The frame the next read starts at.
    std::uint64_t frame = 0;
    // Why the samples could not all be read, when a read came short of the frames the header
    // declares (a file cut short before it was opened) or libsndfile could not decode them
    // (corrupt data): set by the first such read, cleared by the caller once it told it.
    std::string problem;

    // No codec libsndfile reads gives more frames than this per byte of the file (FLAC's
    // densest, a block of constant samples, gives a few thousand).
    static constexpr std::uint64_t kMostFramesPerByte = 8192;

    // Opens the sound of an open source; the problem libsndfile names otherwise. A length the
    // container cannot vouch for (unknown, an MPEG stream's estimate, or more frames than
    // kMostFramesPerByte allows) is found by reading the samples, unless `checkLength` is false.
    std::optional<std::string> openSound(const MixSource& source, bool checkLength = true);
    // Reads up to `frames` frames; fewer at the end of the data or where the rest cannot be
    // read or decoded (`problem` then says why).
    std::size_t read(double* destination, std::size_t frames);
    // Moves to `frame` of the samples; false when libsndfile cannot.
    bool seek(std::uint64_t frame);

  private:
    // The frames libsndfile reads from here to the end.
    std::uint64_t countFrames();
};

}  // namespace tessaloom
