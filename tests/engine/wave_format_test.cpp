// The format module: the chunk walk over RIFF, RF64 and Wave64 files (pad bytes, 64-bit sizes,
// lists cut short, the limit on chunks), the format chunk with its extensible form, and the
// layout of a file's samples.
#include "engine/wave_format.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::ExtensibleFormatBody;
using testing::FormatBody;
using testing::Put16;
using testing::Put32;
using testing::Put64;
using testing::PutText;
using testing::Rf64File;
using testing::WavBuilder;
using testing::Wave64File;

// Checks the wave format module on files built in memory by the fixture's builders, each wrapped
// as MemoryBytes through AsBytes. ReadWaveHead names the container first, and WalkChunks,
// ListChunks and FindFormatAndData then walk its chunks; the Walk helper turns a walk into Listed
// records that compare with == and print through PrintTo. Later tests cover StreamedWaveSizes,
// ParseFormatChunk with EncodingOf, ReadLayout with its problem text, the little-endian readers
// and SearchTags. In the expected values an offset is a chunk header's place from the start of the
// file, and a size is its body's length.
std::span<const std::byte> AsBytes(const Bytes& bytes) {
    return std::as_bytes(std::span(bytes));
}

// One chunk as the walk reported it, in a form gtest can compare and print.
struct Listed {
    std::string id;
    std::uint64_t offset;
    std::uint64_t bytes;
    friend bool operator==(const Listed&, const Listed&) = default;
};
// Lets gtest print a chunk as id@offset(bytes) when a comparison fails.
void PrintTo(const Listed& chunk, std::ostream* out) {
    *out << chunk.id << "@" << chunk.offset << "(" << chunk.bytes << ")";
}

// Names the container with ReadWaveHead, then walks with `readBytes` as the read size; the
// callback returns true so the walk goes on to the end.
std::vector<Listed> Walk(const Bytes& file, std::size_t readBytes) {
    const MemoryBytes bytes(AsBytes(file));
    std::vector<Listed> listed;
    WalkChunks(
        bytes, ReadWaveHead(bytes).container,
        [&](const WaveChunk& chunk) {
            listed.push_back({chunk.id, chunk.offset, chunk.bytes});
            return true;
        },
        readBytes);
    return listed;
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(WaveFormat, WalksTheChunksOfEachContainer) {
    const Bytes pcm = FormatBody(1, 1, 8000, 16);
    // RIFF: odd sizes followed by pad bytes, a list chunk after the data.
    const Bytes riff = WavBuilder()
                           .chunk("junk", Bytes(3, 7))
                           .chunk("fmt ", pcm)
                           .data(Bytes(5, 1))
                           .chunk("LIST", Bytes(2, 0))
                           .bytes();
    // RF64: the data size from "ds64", and the chunk after the data found by it.
    Bytes after;
    PutText(after, "LIST");
    Put32(after, 2);
    Put16(after, 0);
    // The RF64 file's chunks come as ds64, fmt, data and then `after`, a LIST with a 2-byte body.
    const Bytes rf64 = Rf64File(pcm, Bytes(7, 2), after);
    const Bytes wave64 = Wave64File(pcm, Bytes(5, 3));
    struct Case {
        const char* name;
        Bytes file;
        WaveContainer container;
        bool waveForm;
        std::vector<Listed> chunks;
    };
    // In RIFF each header takes 8 bytes and an odd body one pad byte: junk at 12 with 3 bytes plus
    // a pad puts fmt at 24, fmt's 16 put data at 48, and data's 5 plus a pad put LIST at 62.
    // Wave64's first chunk is at 40, and a 24-byte header with a 16-byte body puts data at 80;
    // cutting that file at 100 leaves data's header unfinished.
    const Case cases[] = {
        {"riff",
         riff,
         WaveContainer::Riff,
         true,
         {{"junk", 12, 3}, {"fmt ", 24, 16}, {"data", 48, 5}, {"LIST", 62, 2}}},
        {"rf64",
         rf64,
         WaveContainer::Rf64,
         true,
         {{"ds64", 12, 28}, {"fmt ", 48, 16}, {"data", 72, 7}, {"LIST", 88, 2}}},
        {"wave64", wave64, WaveContainer::Wave64, true, {{"fmt ", 40, 16}, {"data", 80, 5}}},
        // A list cut inside a chunk header ends before it; a chunk cut inside its body is listed.
        {"riff cut in a header",
         Cut(riff, 60),
         WaveContainer::Riff,
         true,
         {{"junk", 12, 3}, {"fmt ", 24, 16}, {"data", 48, 5}}},
        {"riff cut in a body",
         Cut(riff, 40),
         WaveContainer::Riff,
         true,
         {{"junk", 12, 3}, {"fmt ", 24, 16}}},
        {"wave64 cut in a header",
         Cut(wave64, 100),
         WaveContainer::Wave64,
         true,
         {{"fmt ", 40, 16}}},
        // Another RIFF form is walked as well; the head tells it is no WAVE.
        {"riff of another form",
         [] {
             // Byte 8 begins the form tag, so the file no longer says WAVE; its chunks are still
             // walked.
             Bytes b = WavBuilder().chunk("fmt ", FormatBody(1, 1, 8000, 16)).bytes();
             b[8] = 'A';
             return b;
         }(),
         WaveContainer::Riff,
         false,
         {{"fmt ", 12, 16}}},
        {"text",
         Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
         WaveContainer::None,
         false,
         {}},
        {"short", Bytes{'R', 'I', 'F', 'F'}, WaveContainer::None, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryBytes bytes(AsBytes(c.file));
        const WaveHead head = ReadWaveHead(bytes);
        EXPECT_EQ(head.container, c.container);
        EXPECT_EQ(head.waveForm, c.waveForm);
        // Reads of any size, down to one chunk header, find the same chunks.
        for (std::size_t readBytes :
             {kWalkReadBytes, std::size_t{8}, std::size_t{13}, std::size_t{24}, std::size_t{31}}) {
            SCOPED_TRACE(readBytes);
            // Every read size must find the same chunks as kWalkReadBytes; 8 bytes is one RIFF
            // header and 24 one Wave64 header.
            EXPECT_EQ(Walk(c.file, readBytes), c.chunks);
        }
        std::vector<Listed> listed;
        // ListChunks must give the same chunks as a walk through the callback.
        for (const WaveChunk& chunk : ListChunks(bytes)) {
            listed.push_back({chunk.id, chunk.offset, chunk.bytes});
        }
        EXPECT_EQ(listed, c.chunks);
    }
}

TEST(WaveFormat, AWave64SizeThatWrapsTheOffsetEndsTheWalk) {
    Bytes file = Wave64File(FormatBody(1, 1, 8000, 16), Bytes(8, 0));
    // The data chunk's size field: at its header's offset (80) + 16.
    for (int i = 0; i < 8; ++i) {
        file[96 + i] = 0xFF;
    }
    // All ones as the size would carry the next offset past 2^64, so the walk lists data with a
    // body of 2^64 - 1 - 24 bytes, its header taken off, and stops.
    const std::vector<Listed> chunks = Walk(file, kWalkReadBytes);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].id, "data");
    EXPECT_EQ(chunks[1].bytes, ~std::uint64_t{0} - 24);
}

// Empty chunks ahead of the format and data chunks, as padding: the walk reaches them within its
// limit of chunks, and not past it.
Bytes PaddedWave(int emptyChunks) {
    Bytes file;
    PutText(file, "RIFF");
    // The RIFF size is left at 0, and the walks below still reach the chunks after it.
    Put32(file, 0);
    PutText(file, "WAVE");
    // Room for each 8-byte empty header and the format and data chunks, so the vector grows once.
    file.reserve(file.size() + 8 * static_cast<std::size_t>(emptyChunks) + 64);
    for (int i = 0; i < emptyChunks; ++i) {
        PutText(file, "pad ");
        Put32(file, 0);
    }
    PutText(file, "fmt ");
    const Bytes body = FormatBody(1, 1, 8000, 16);
    Put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    PutText(file, "data");
    Put32(file, 2);
    Put16(file, 0x1234);
    return file;
}

TEST(WaveFormat, TheWalkStopsAtItsLimitOfChunks) {
    struct Case {
        int emptyChunks;
        bool formatFound;
        bool dataFound;
    };
    // With kMaxChunksWalked - 2 empty chunks, fmt and data are the last two chunks the limit
    // allows; one more empty chunk leaves data past it, and one more again leaves fmt past it too.
    for (const Case c :
         {Case{kMaxChunksWalked - 2, true, true}, Case{kMaxChunksWalked - 1, true, false},
          Case{kMaxChunksWalked, false, false}}) {
        SCOPED_TRACE(c.emptyChunks);
        const Bytes file = PaddedWave(c.emptyChunks);
        const MemoryBytes bytes(AsBytes(file));
        int visited = 0;
        WalkChunks(bytes, WaveContainer::Riff, [&](const WaveChunk&) {
            ++visited;
            return true;
        });
        EXPECT_EQ(visited, std::min(c.emptyChunks + 2, kMaxChunksWalked));
        // FindFormatAndData is held to the same limit as the walk.
        const FormatAndData found = FindFormatAndData(bytes, WaveContainer::Riff);
        EXPECT_EQ(found.format.has_value(), c.formatFound);
        EXPECT_EQ(found.data.has_value(), c.dataFound);
    }
}

TEST(WaveFormat, TheFirstFormatAndDataChunksAreFoundInOneWalk) {
    // Data comes before fmt and each appears twice, so the first of each must be found whatever
    // their order.
    const Bytes file = WavBuilder()
                           .data(Bytes(4, 1))
                           .chunk("fmt ", FormatBody(1, 2, 8000, 16))
                           .data(Bytes(2, 9))
                           .chunk("fmt ", FormatBody(3, 1, 8000, 32))
                           .bytes();
    const MemoryBytes bytes(AsBytes(file));
    const FormatAndData found = FindFormatAndData(bytes, WaveContainer::Riff);
    ASSERT_TRUE(found.format && found.data);
    // The first data header is at 12, its body at 12 + 8 = 20, and its 4-byte body puts the first
    // fmt at 24.
    EXPECT_EQ(found.data->offset, 12u);
    EXPECT_EQ(found.data->bodyStart(), 20u);
    EXPECT_EQ(found.format->offset, 24u);
}

// A WAV file written into a pipe: the sizes its writer left unknown are filled in from the
// file's length, the data chunk's to its last whole frame; a finished header, another container
// or a file without a data chunk are left alone.
TEST(WaveFormat, AStreamedWavesUnknownSizesAreFilledIn) {
    // Writes `size` over the 4-byte RIFF size at offset 4, low byte first.
    auto withRiffSize = [](Bytes file, std::uint32_t size) {
        for (int i = 0; i < 4; ++i) {
            file[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
        return file;
    };
    // Stereo 16-bit frames of 4 bytes: 10 frames and 3 bytes of a cut frame after a LIST chunk.
    const Bytes streamed =
        WavBuilder().format(2, 8000, 16).chunk("LIST", Bytes(6, 1)).data(Bytes(43, 2), 0).bytes();
    // The data header follows the 12-byte RIFF head, the 24-byte fmt chunk and the LIST chunk's
    // 8-byte header with its 6-byte body, so it is at 50 and its size field at 54.
    const std::uint64_t dataAt = 12 + 24 + 14;
    const auto fileSize = static_cast<std::uint32_t>(streamed.size() - 8);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> fields;
    };
    // Each pair is a size field's offset and its new value, data's first. 43 bytes of 4-byte
    // frames become 40, ten whole frames. A RIFF size past the end is set from the file's length
    // even when the data size is whole, and a data size past the end is cut to the 8 bytes
    // present.
    const Case cases[] = {
        {"both sizes 0", withRiffSize(streamed, 0), {{dataAt + 4, 40}, {4, fileSize}}},
        {"both sizes 0xFFFFFFFF",
         withRiffSize(WavBuilder().format(2, 8000, 16).data(Bytes(43, 2), 0xFFFFFFFF).bytes(),
                      0xFFFFFFFF),
         {{36 + 4, 40}, {4, 36 + 8 + 43 - 8}}},
        {"a RIFF size past the end, the data's whole",
         withRiffSize(WavBuilder().format(1, 8000, 16).data(Bytes(8, 2)).bytes(), 0x7FFFF000),
         {{4, 52 - 8}}},
        {"a data size past the end",
         withRiffSize(WavBuilder().format(1, 8000, 16).data(Bytes(8, 2), 9000).bytes(), 0),
         {{36 + 4, 8}, {4, 52 - 8}}},
        {"a finished header", WavBuilder().format(2, 8000, 16).data(Bytes(40, 2)).bytes(), {}},
        {"no data chunk", withRiffSize(WavBuilder().format(2, 8000, 16).bytes(), 0), {}},
        {"RF64", Rf64File(FormatBody(1, 1, 8000, 16), Bytes(8, 2)), {}},
        {"too short", Bytes{'R', 'I', 'F', 'F', 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryBytes bytes(AsBytes(c.file));
        std::vector<std::pair<std::uint64_t, std::uint32_t>> fields;
        for (const SizeField& field : StreamedWaveSizes(bytes)) {
            fields.emplace_back(field.offset, field.value);
        }
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(WaveFormat, ParsesTheFormatChunk) {
    struct Case {
        const char* name;
        Bytes body;
        SampleEncoding encoding;
        bool extensible;
        std::uint16_t sampleCode;
    };
    const Bytes otherGuid = {0x00, 0x00, 0x21, 0x07, 0xD3, 0x11, 0x86,
                             0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
    // FormatBody takes the format code, channels, rate and bits; ExtensibleFormatBody adds valid
    // bits, a channel mask and a GUID. The extensible pcm row is Signed32 from its 32 stored bits,
    // not its 24 valid ones.
    const Case cases[] = {
        {"pcm 8", FormatBody(1, 1, 8000, 8), SampleEncoding::Unsigned8, false, 1},
        {"pcm 16", FormatBody(1, 2, 44100, 16), SampleEncoding::Signed16, false, 1},
        {"pcm 24", FormatBody(1, 2, 48000, 24), SampleEncoding::Signed24, false, 1},
        {"pcm 32", FormatBody(1, 2, 48000, 32), SampleEncoding::Signed32, false, 1},
        {"float 32", FormatBody(3, 1, 48000, 32), SampleEncoding::Float32, false, 3},
        {"float 64", FormatBody(3, 1, 48000, 64), SampleEncoding::Float64, false, 3},
        {"a-law", FormatBody(6, 1, 8000, 8), SampleEncoding::Alaw, false, 6},
        {"u-law", FormatBody(7, 1, 8000, 8), SampleEncoding::Ulaw, false, 7},
        {"extensible pcm 24 in 32", ExtensibleFormatBody(1, 6, 48000, 32, 24, 0x3F),
         SampleEncoding::Signed32, true, 1},
        {"extensible float 32", ExtensibleFormatBody(3, 2, 48000, 32, 32), SampleEncoding::Float32,
         true, 3},
        {"extensible float 64", ExtensibleFormatBody(3, 2, 48000, 64, 64), SampleEncoding::Float64,
         true, 3},
        {"extensible u-law", ExtensibleFormatBody(7, 1, 8000, 8, 8), SampleEncoding::Ulaw, true, 7},
        // Bad values: no encoding.
        {"pcm 12", FormatBody(1, 1, 8000, 12), SampleEncoding::Unsupported, false, 1},
        {"pcm 64", FormatBody(1, 1, 8000, 64), SampleEncoding::Unsupported, false, 1},
        {"float 16", FormatBody(3, 1, 8000, 16), SampleEncoding::Unsupported, false, 3},
        {"a-law 16", FormatBody(6, 1, 8000, 16), SampleEncoding::Unsupported, false, 6},
        {"adpcm", FormatBody(2, 1, 8000, 4), SampleEncoding::Unsupported, false, 2},
        {"extensible of another guid", ExtensibleFormatBody(1, 4, 48000, 16, 16, 0, otherGuid),
         SampleEncoding::Unsupported, true, 0},
        {"extensible without its extension", FormatBody(0xFFFE, 2, 48000, 16),
         SampleEncoding::Unsupported, false, 0xFFFE},
        {"extensible cut short", Cut(ExtensibleFormatBody(1, 2, 48000, 16, 16), 39),
         SampleEncoding::Unsupported, false, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WaveFormat> format = ParseFormatChunk(AsBytes(c.body));
        // Every row parses, even those with no encoding; only the 15-byte body at the end fails,
        // short of a plain format chunk's 16 bytes.
        ASSERT_TRUE(format);
        EXPECT_EQ(EncodingOf(*format), c.encoding);
        // An extensible body with another GUID has sample code 0; one without its extension, or
        // cut short of it, is not extensible and keeps the tag 0xFFFE.
        EXPECT_EQ(format->extensible, c.extensible);
        EXPECT_EQ(format->sampleCode(), c.sampleCode);
    }
    const std::optional<WaveFormat> surround =
        ParseFormatChunk(AsBytes(ExtensibleFormatBody(1, 6, 48000, 32, 24, 0x3F)));
    EXPECT_EQ(surround->channels, 6);
    EXPECT_EQ(surround->sampleRate, 48000u);
    // 6 channels of 4 bytes at 48000 Hz make a 24-byte frame and 1152000 bytes a second.
    EXPECT_EQ(surround->byteRate, 48000u * 6 * 4);
    EXPECT_EQ(surround->blockAlign, 24);
    EXPECT_EQ(surround->bitsPerSample, 32);
    EXPECT_EQ(surround->validBits, 24);
    EXPECT_EQ(surround->channelMask, 0x3Fu);
    EXPECT_FALSE(ParseFormatChunk(AsBytes(Cut(FormatBody(1, 1, 8000, 16), 15))));
}

// Each value is stored as 16-bit two's complement, low byte first.
Bytes Samples16(std::initializer_list<int> values) {
    Bytes bytes;
    for (int value : values) {
        Put16(bytes, static_cast<std::uint16_t>(value));
    }
    return bytes;
}

TEST(WaveFormat, TheLayoutIsTheSameInEveryContainer) {
    const Bytes format = FormatBody(1, 2, 22050, 16);
    const Bytes samples = Samples16({1, -1, 300, -300, 32767, -32768});
    const Bytes files[] = {WavBuilder().chunk("fmt ", format).data(samples).bytes(),
                           Rf64File(format, samples), Wave64File(format, samples)};
    const WaveContainer containers[] = {WaveContainer::Riff, WaveContainer::Rf64,
                                        WaveContainer::Wave64};
    // Six 16-bit values in stereo make 12 bytes, 3 frames, and dataStart must point at them in
    // each container.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const MemoryBytes bytes(AsBytes(files[k]));
        const SoundLayout layout = ReadLayout(bytes);
        EXPECT_EQ(layout.problem, "");
        EXPECT_EQ(layout.container, containers[k]);
        EXPECT_EQ(layout.encoding, SampleEncoding::Signed16);
        EXPECT_EQ(layout.channels, 2);
        EXPECT_EQ(layout.sampleRate, 22050);
        EXPECT_EQ(layout.bytesPerSample, 2);
        EXPECT_EQ(layout.dataBytes, samples.size());
        EXPECT_EQ(layout.frames, 3u);
        ASSERT_LE(layout.dataStart + samples.size(), files[k].size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(),
                               files[k].begin() + static_cast<std::ptrdiff_t>(layout.dataStart)));
    }
}

TEST(WaveFormat, TheLayoutSaysWhySamplesCannotBeRead) {
    const Bytes samples = Samples16({1, 2, 3, 4});
    struct Case {
        const char* name;
        Bytes file;
        std::string problem;
    };
    // A missing format or data chunk and a file of zeros share kNoWaveLayout; an unknown format
    // names its code and bits, and a zero channel count or rate names both values.
    const Case cases[] = {
        {"no data", WavBuilder().chunk("fmt ", FormatBody(1, 1, 8000, 16)).bytes(), kNoWaveLayout},
        {"no format", WavBuilder().data(samples).bytes(), kNoWaveLayout},
        {"not a wave", Bytes(64, 0), kNoWaveLayout},
        {"adpcm", WavBuilder().chunk("fmt ", FormatBody(2, 1, 8000, 4)).data(samples).bytes(),
         "Samples of format 2 with 4 bits cannot be shown."},
        {"no channels",
         WavBuilder().chunk("fmt ", FormatBody(1, 0, 8000, 16)).data(samples).bytes(),
         "The header declares 0 channels at 8000 Hz."},
        {"no rate", Rf64File(FormatBody(1, 1, 0, 16), samples),
         "The header declares 1 channels at 0 Hz."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryBytes bytes(AsBytes(c.file));
        const SoundLayout layout = ReadLayout(bytes);
        // Whatever the problem, the encoding is left Unsupported.
        EXPECT_EQ(layout.encoding, SampleEncoding::Unsupported);
        EXPECT_EQ(layout.problem, c.problem);
    }
}

TEST(WaveFormat, TheDataNeverReachPastTheEndOfTheFile) {
    const Bytes format = FormatBody(1, 2, 8000, 16);
    // Declares 400 bytes, holds 10: two whole frames.
    const Bytes riff = WavBuilder().chunk("fmt ", format).data(Bytes(10, 1), 400).bytes();
    // 400 bytes declared in RF64, then 390 cut from the file's end, leave 10 of them.
    Bytes rf64 = Rf64File(format, Bytes(400, 1));
    rf64.resize(rf64.size() - 390);
    for (const Bytes& file : {riff, rf64}) {
        const MemoryBytes bytes(AsBytes(file));
        const SoundLayout layout = ReadLayout(bytes);
        // All 10 bytes count as data, but only 2 whole 4-byte frames fit in them.
        EXPECT_EQ(layout.dataBytes, 10u);
        EXPECT_EQ(layout.frames, 2u);
    }
}

TEST(WaveFormat, LittleEndianFields) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    const std::byte* at = AsBytes(bytes).data();
    EXPECT_EQ(Le16(at), 0x0201u);
    EXPECT_EQ(Le32(at), 0x04030201u);
    // Each reader takes the low byte first; 0x88 at the top shows the high bit kept, not spread as
    // a sign.
    EXPECT_EQ(Le64(at), 0x8807060504030201u);
    Bytes written;
    // Put64 writes the same order back.
    Put64(written, 0x8807060504030201u);
    EXPECT_EQ(written, bytes);
}

TEST(WaveFormat, SearchesTheWindowForTagsWhollyInside) {
    const Bytes window = {'x', 'f', 'm', 't', 'd', 'a', 't', 'a', 'd', 'a'};
    const TagsFound tags = SearchTags(AsBytes(window));
    // The results are indices in the window: the format tag at 1 and data at 4, while the "da" at
    // 8 is cut off by the window's end.
    EXPECT_EQ(tags.format, 1);
    EXPECT_EQ(tags.data, 4);
    // Cut to 7 bytes, the data tag at 4 is no longer whole, and -1 says none was found.
    const TagsFound cut = SearchTags(AsBytes(Cut(window, 7)));
    EXPECT_EQ(cut.format, 1);
    EXPECT_EQ(cut.data, -1);
}

}  // namespace
}  // namespace tessaloom
