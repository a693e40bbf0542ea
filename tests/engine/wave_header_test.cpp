#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/wave_header.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::CanonicalWav;
using testing::Put16;
using testing::Put32;
using testing::PutText;
using testing::TempFolder;
using testing::WavBuilder;

struct HeaderCase {
    std::string name;
    Bytes file;
    WaveHeader expected;
};

Bytes LongList(std::size_t bodyBytes, std::string_view text = "") {
    Bytes body(bodyBytes, 'x');
    std::copy(text.begin(), text.end(), body.begin() + 4);
    return body;
}

// A file the chunk walk cannot read (no RIFF header) but whose first bytes hold the tags.
Bytes BareTags(std::string_view formatTag, std::string_view dataTag) {
    Bytes bytes;
    PutText(bytes, "junk");
    PutText(bytes, formatTag);  // at 4
    Put32(bytes, 16);
    Put16(bytes, 1);
    Put16(bytes, 2);      // channels at 4 + 10
    Put32(bytes, 22050);  // rate at 4 + 12
    Put32(bytes, 88200);
    Put16(bytes, 4);
    Put16(bytes, 16);         // bits at 4 + 22
    PutText(bytes, dataTag);  // at 28
    Put32(bytes, 6);
    Put32(bytes, 0x01020304);
    Put16(bytes, 0x0506);
    return bytes;
}

std::vector<HeaderCase> HeaderCases() {
    std::vector<HeaderCase> cases;
    cases.push_back({"canonical", CanonicalWav({1, 2, 3}, 2, 44100), {44100, 16, 2, 40, 6}});
    cases.push_back({"longer_format_chunk_float_code",
                     WavBuilder().format(1, 48000, 32, 3, 2).data(Bytes(8, 1)).bytes(),
                     {48000, 32, 1, 42, 8}});
    // A LIST chunk pushes the data chunk past the first 100 bytes: the chunk walk finds it.
    cases.push_back(
        {"data_past_byte_100",
         WavBuilder().format(1, 8000, 16).chunk("LIST", LongList(120)).data(Bytes(10, 7)).bytes(),
         {8000, 16, 1, 36 + 128 + 4, 10}});
    // The text "data" inside an earlier chunk is not mistaken for the data chunk.
    cases.push_back({"data_text_in_earlier_chunk",
                     WavBuilder()
                         .format(1, 8000, 16)
                         .chunk("LIST", LongList(20, "data"))
                         .data(Bytes(4, 7))
                         .bytes(),
                     {8000, 16, 1, 36 + 28 + 4, 4}});
    // An odd-sized chunk is followed by its pad byte.
    cases.push_back(
        {"odd_chunk_with_pad_byte",
         WavBuilder().format(1, 8000, 16).chunk("note", Bytes(3, 'n')).data(Bytes(2, 7)).bytes(),
         {8000, 16, 1, 36 + 12 + 4, 2}});
    // The declared size is clamped to the bytes the file holds.
    cases.push_back({"declared_size_past_end",
                     WavBuilder().format(1, 8000, 16).data(Bytes(10, 7), 5000).bytes(),
                     {8000, 16, 1, 40, 10}});
    cases.push_back({"streamed_size",
                     WavBuilder().format(2, 8000, 16).data(Bytes(12, 7), 0xFFFFFFFF).bytes(),
                     {8000, 16, 2, 40, 12}});
    // Without a RIFF header the first 100 bytes are searched for the tags.
    cases.push_back({"tags_without_riff", BareTags("fmt ", "data"), {22050, 16, 2, 32, 6}});
    // Tags in capitals are not found: fields are read at the offsets a missing tag gives.
    {
        Bytes bytes = BareTags("FMT ", "DATA");
        WaveHeader expected;
        expected.Channels = static_cast<std::int16_t>(bytes[9] | bytes[10] << 8);
        expected.SampleRate =
            static_cast<std::int32_t>(bytes[11] | bytes[12] << 8 | bytes[13] << 16 |
                                      static_cast<std::uint32_t>(bytes[14]) << 24);
        expected.BitsPerSample = static_cast<std::int16_t>(bytes[21] | bytes[22] << 8);
        expected.DataPos = 3;
        std::uint32_t declared =
            bytes[3] | bytes[4] << 8 | bytes[5] << 16 | static_cast<std::uint32_t>(bytes[6]) << 24;
        expected.DataSize =
            std::min<std::uint32_t>(declared, static_cast<std::uint32_t>(bytes.size() - 7));
        cases.push_back({"capital_tags", bytes, expected});
    }
    // Fields past the end of a short file read as zero.
    {
        Bytes bytes = CanonicalWav({});
        bytes.resize(30);  // cut inside the format chunk: bits per sample (34) is missing
        // No data tag: the size is read at offset 3 and clamped to the 30 - 7 bytes held.
        cases.push_back({"short_file", bytes, {8000, 0, 1, 3, 23}});
    }
    cases.push_back({"empty_file", Bytes{}, {0, 0, 0, 3, 0}});
    return cases;
}

TEST(ReadWaveHeader, ReadsTheFieldsOfEachLayout) {
    TempFolder folder;
    for (const auto& c : HeaderCases()) {
        SCOPED_TRACE(c.name);
        std::string path = folder.write(c.name + ".wav", c.file);
        std::vector<std::string> messages;
        WaveHeader header =
            ReadWaveHeader(path, [&](std::string_view m) { messages.emplace_back(m); });
        EXPECT_EQ(header.SampleRate, c.expected.SampleRate);
        EXPECT_EQ(header.BitsPerSample, c.expected.BitsPerSample);
        EXPECT_EQ(header.Channels, c.expected.Channels);
        EXPECT_EQ(header.DataPos, c.expected.DataPos);
        EXPECT_EQ(header.DataSize, c.expected.DataSize);
        EXPECT_TRUE(messages.empty());
    }
}

TEST(ReadWaveHeader, ShortFileKeepsFieldsThatArePresent) {
    // The short-file case above cuts the file at 30 bytes: the rate at 24..27 is still there.
    TempFolder folder;
    Bytes bytes = CanonicalWav({}, 1, 8000);
    bytes.resize(30);
    WaveHeader header = ReadWaveHeader(folder.write("short.wav", bytes));
    EXPECT_EQ(header.SampleRate, 8000);
    EXPECT_EQ(header.BitsPerSample, 0);
}

TEST(ReadWaveHeader, MissingFileGivesZerosSilentlyAndCreatesNothing) {
    TempFolder folder;
    std::string path = folder.file("absent.wav");
    int messages = 0;
    WaveHeader header = ReadWaveHeader(path, [&](std::string_view) { ++messages; });
    EXPECT_EQ(header, WaveHeader{});
    EXPECT_EQ(messages, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// On Linux '*' and '?' are ordinary characters of a file name: such a file is read like any
// other (only Windows refuses the name, with "The file is not found.").
TEST(ReadWaveHeader, WildcardCharactersAreOrdinaryInANameOnLinux) {
    TempFolder folder;
    const Bytes file = CanonicalWav({1, 2});
    const WaveHeader expected = ReadWaveHeader(folder.write("plain.wav", file));
    ASSERT_EQ(expected.DataSize, 4u);
    for (std::string name : {"a*.wav", "a?.wav", "*", "?"}) {
        SCOPED_TRACE(name);
        std::string path = folder.write(name, file);
        std::vector<std::string> messages;
        WaveHeader header =
            ReadWaveHeader(path, [&](std::string_view m) { messages.emplace_back(m); });
        EXPECT_EQ(header, expected);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(InspectWave(path).hasData);
    }
    EXPECT_FALSE(RefusedAsBadFileName("a*.wav"));
}

// Only a regular file is opened: a FIFO would make the open wait for a writer for ever, and a
// device may act on being opened. Both read as a record of zeros, at once.
TEST(ReadWaveHeader, FifoAndDeviceGiveZerosWithoutBeingOpened) {
    TempFolder folder;
    const std::string fifo = folder.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/tty")}) {
        SCOPED_TRACE(path);
        int messages = 0;
        EXPECT_EQ(ReadWaveHeader(path, [&](std::string_view) { ++messages; }), WaveHeader{});
        EXPECT_EQ(messages, 0);
        EXPECT_FALSE(InspectWave(path).opened);
    }
}

TEST(ReadWaveHeader, FolderGivesZeros) {
    TempFolder folder;
    EXPECT_EQ(ReadWaveHeader(folder.path().string()), WaveHeader{});
}

TEST(ReadWaveHeader, DataSizesOf2GiBAndMoreAreUnsigned) {
    // A sparse file holding a data chunk that declares 0x90000000 bytes (2.25 GiB).
    TempFolder folder;
    constexpr std::uint32_t declared = 0x90000000u;
    std::string path =
        folder.write("big.wav", WavBuilder().format(2, 44100, 16).data(Bytes{}, declared).bytes());
    std::filesystem::resize_file(path, 44 + static_cast<std::uintmax_t>(declared));
    WaveHeader header = ReadWaveHeader(path);
    EXPECT_EQ(header.DataSize, declared);
    EXPECT_EQ(header.DataPos, 40);
}

TEST(InspectWave, TellsWhatTheFileIs) {
    TempFolder folder;
    struct Case {
        std::string name;
        Bytes file;
        bool riffWave, hasFormat, hasData;
        std::uint16_t formatCode;
    };
    std::vector<Case> cases = {
        {"pcm", CanonicalWav({1, 2}), true, true, true, 1},
        {"float", WavBuilder().format(1, 8000, 32, 3).data(Bytes(8, 0)).bytes(), true, true, true,
         3},
        {"no_data", WavBuilder().format(1, 8000, 16).bytes(), true, true, false, 1},
        {"not_riff", BareTags("fmt ", "data"), false, false, false, 0},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveInfo info = InspectWave(folder.write(c.name, c.file));
        EXPECT_TRUE(info.opened);
        EXPECT_EQ(info.riffWave, c.riffWave);
        EXPECT_EQ(info.hasFormat, c.hasFormat);
        EXPECT_EQ(info.hasData, c.hasData);
        EXPECT_EQ(info.formatCode, c.formatCode);
    }
    EXPECT_FALSE(InspectWave(folder.file("absent.wav")).opened);
}

TEST(InspectWave, KeepsTheDeclaredSizeBeforeClamping) {
    TempFolder folder;
    WaveInfo info = InspectWave(
        folder.write("t.wav", WavBuilder().format(1, 8000, 16).data(Bytes(4, 1), 999).bytes()));
    EXPECT_EQ(info.declaredDataBytes, 999u);
    EXPECT_EQ(info.header.DataSize, 4u);
}

}  // namespace
}  // namespace tessaloom
