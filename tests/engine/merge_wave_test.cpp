#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/merge_wave.h"
#include "engine/word_mix.h"
#include "mix_recorder.h"
#include "mix_reference.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::CanonicalWav;
using testing::MixRecorder;
using testing::OutcomeUnderFileSizeLimit;
using testing::Ramp;
using testing::ReadAll;
using testing::ReferenceMix;
using testing::ReferenceResult;
using testing::SamplesToBytes;
using testing::TempFolder;
using testing::WavBuilder;
using testing::WordAt;

TEST(MergeWave, HalvesAndAddsEachWordPair) {
    struct Pair {
        std::int16_t a, b, mixed;
    };
    const std::vector<Pair> pairs = {
        {32767, 32767, 32766}, {-32768, -32768, -32768}, {1, 1, 0}, {-1, 3, 1}, {3, -3, 0},
        {-3, -3, -2},          {32767, -32768, -1}};
    std::vector<std::int16_t> first, second;
    for (const auto& pair : pairs) {
        first.push_back(pair.a);
        second.push_back(pair.b);
    }
    TempFolder folder;
    MixRecorder recorded;
    MixResult result = MergeWave(folder.write("a.wav", CanonicalWav(first)),
                                 folder.write("b.wav", CanonicalWav(second)),
                                 folder.file("out.wav"), recorded.events());
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.failures, 0);
    Bytes out = ReadAll(folder.file("out.wav"));
    ASSERT_EQ(out.size(), 44 + 2 * pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(WordAt(out, 44 + 2 * i), pairs[i].mixed) << pairs[i].a << " + " << pairs[i].b;
    }
}

// The copies of the word kernel (the plain one, the AVX2 one where this processor runs it, and
// the one picked when the program loaded) against the rule written out here, on random words
// at every alignment and at lengths around the kernel's blocks of 256 words.
TEST(WordKernel, EveryCopyEqualsTheRuleOnRandomWords) {
    using Kernel = void (*)(const std::byte*, const std::byte*, std::int16_t*, std::size_t);
    std::vector<std::pair<std::string, Kernel>> copies = {{"plain", MixWordsPlain},
                                                          {"picked", MixWords}};
#ifdef TESSALOOM_AVX2_COPY
    if (CpuHasAvx2()) {
        copies.emplace_back("avx2", MixWordsAvx2);
    }
#endif
    std::mt19937 random(20211);
    std::uniform_int_distribution<int> word(-32768, 32767);
    for (std::size_t count : {0, 1, 2, 3, 15, 16, 17, 255, 256, 257, 511, 512, 513, 1000, 4099}) {
        for (std::size_t shift : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(count) + " words, " + std::to_string(shift) +
                         " bytes off alignment");
            std::vector<std::int16_t> a(count), b(count);
            // Extremes among the random words.
            for (std::size_t i = 0; i < count; ++i) {
                a[i] = static_cast<std::int16_t>(i % 7 == 0 ? -32768 : word(random));
                b[i] = static_cast<std::int16_t>(i % 11 == 0 ? 32767 : word(random));
            }
            std::vector<std::byte> first(2 * count + shift), second(2 * count + shift);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint16_t ua = static_cast<std::uint16_t>(a[i]);
                const std::uint16_t ub = static_cast<std::uint16_t>(b[i]);
                first[shift + 2 * i] = std::byte(ua & 0xFF);
                first[shift + 2 * i + 1] = std::byte(ua >> 8);
                second[shift + 2 * i] = std::byte(ub & 0xFF);
                second[shift + 2 * i + 1] = std::byte(ub >> 8);
            }
            // The rule: each word halved toward zero, then added; stored little-endian.
            std::vector<std::uint8_t> expected(2 * count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto mixed = static_cast<std::uint16_t>(a[i] / 2 + b[i] / 2);
                expected[2 * i] = static_cast<std::uint8_t>(mixed & 0xFF);
                expected[2 * i + 1] = static_cast<std::uint8_t>(mixed >> 8);
            }
            for (const auto& [name, kernel] : copies) {
                SCOPED_TRACE(name);
                std::vector<std::int16_t> out(count + 1, 0x5555);
                kernel(first.data() + shift, second.data() + shift, out.data(), count);
                std::vector<std::uint8_t> got(2 * count);
                if (count > 0) {  // no copy to the null data() of an empty vector
                    std::memcpy(got.data(), out.data(), got.size());
                }
                EXPECT_EQ(got, expected);
                EXPECT_EQ(out[count], 0x5555) << "written past the last word";
            }
        }
    }
}

struct MixCase {
    std::string name;
    Bytes first;
    Bytes second;
    int longer;  // whose layout the output carries
};

Bytes WithTail(const Bytes& samples, std::uint16_t channels = 1) {
    Bytes tail(38, 0);
    for (std::size_t i = 0; i < tail.size(); ++i) {
        tail[i] = static_cast<std::uint8_t>('A' + i % 26);
    }
    return WavBuilder().format(channels, 8000, 16).data(samples).chunk("LIST", tail).bytes();
}

std::vector<MixCase> MixCases() {
    auto ramp = [](std::size_t words, int seed) { return SamplesToBytes(Ramp(words, seed)); };
    std::vector<MixCase> cases;
    cases.push_back(
        {"equal_sizes_first_wins", CanonicalWav(Ramp(300, 1)),
         WavBuilder().format(1, 8000, 16).chunk("LIST", Bytes(10, 'z')).data(ramp(300, 2)).bytes(),
         0});
    cases.push_back({"second_longer", CanonicalWav(Ramp(100, 3)), CanonicalWav(Ramp(700, 4)), 1});
    cases.push_back({"different_header_lengths",
                     WavBuilder()
                         .format(1, 8000, 16, 1, 22)
                         .chunk("fact", Bytes(4, 1))
                         .data(ramp(900, 5))
                         .bytes(),
                     CanonicalWav(Ramp(333, 6)), 0});
    // Pairs of differing formats (stereo with mono, other rates) are converted, not mixed word
    // by word: see convert_test.cpp.
    cases.push_back(
        {"multiple_of_512", CanonicalWav(Ramp(1024, 9)), CanonicalWav(Ramp(256, 10)), 0});
    cases.push_back({"shorter_ends_inside_a_block", CanonicalWav(Ramp(130, 11)),
                     CanonicalWav(Ramp(2000, 12)), 1});
    cases.push_back({"declared_larger_than_file",
                     WavBuilder().format(1, 8000, 16).data(ramp(400, 13), 100000).bytes(),
                     CanonicalWav(Ramp(200, 14)), 0});
    cases.push_back({"odd_data_sizes",
                     WavBuilder().format(1, 8000, 16).data(Bytes(1001, 0x35)).bytes(),
                     WavBuilder().format(1, 8000, 16).data(Bytes(777, 0x9c)).bytes(), 0});
    cases.push_back({"chunk_after_data_kept", WithTail(ramp(600, 15)), WithTail(ramp(250, 16)), 0});
    cases.push_back({"shorter_has_chunk_after_data", CanonicalWav(Ramp(5000, 17)),
                     WithTail(ramp(1200, 18)), 0});
    cases.push_back({"empty_data", CanonicalWav({}), CanonicalWav({}), 0});
    cases.push_back({"one_sample", CanonicalWav({}), CanonicalWav({-7}), 1});
    cases.push_back({"empty_file", Bytes{}, CanonicalWav(Ramp(300, 23)), 1});
    // No tags at all: the fields are read at the offsets a missing tag gives, the bits per
    // sample at 21 (16 here, so that the pair is one of 16-bit words as the mix reads it).
    Bytes untagged(1500, 'T');
    untagged[21] = 16;
    untagged[22] = 0;
    cases.push_back({"not_a_wav_file", untagged, CanonicalWav(Ramp(10, 24)), 0});
    // Sizes around whole numbers of the engine's buffers (256 KiB by default).
    cases.push_back({"past_one_buffer", CanonicalWav(Ramp(524288 + 300, 19)),
                     CanonicalWav(Ramp(524288 - 77, 20)), 0});
    cases.push_back({"two_buffers_exactly", CanonicalWav(Ramp(524288, 21)),
                     CanonicalWav(Ramp(1048576, 22)), 1});
    return cases;
}

// A way of running the mix: each read strategy, each with buffers small enough that inputs of
// a few kilobytes cross their boundaries, and inputs held in memory. Mixes of more than a few
// buffers run on two threads unless told otherwise. The copy of the word kernel picked for this
// processor mixes, and for some ways also the plain copy, so that both run on every machine.
struct MixWay {
    std::string name;
    ReadStrategy read;
    std::size_t bufferBytes;
    bool held;  // the sources are read into memory when opened
    bool twoThreads = true;
    MixOptions::WordCopy copy = MixOptions::WordCopy::Picked;
};

std::vector<MixWay> MixWays() {
    std::vector<MixWay> ways = {
        {"through the path entry point", ReadStrategy::Automatic, 0, false}};
    for (std::size_t bytes :
         {std::size_t{512}, std::size_t{1536}, std::size_t{65536}, std::size_t{0}}) {
        const std::string size = bytes ? std::to_string(bytes) : std::string("default");
        ways.push_back({"buffered, " + size, ReadStrategy::Buffered, bytes, false});
        ways.push_back(
            {"buffered on one thread, " + size, ReadStrategy::Buffered, bytes, false, false});
        ways.push_back({"mapped, " + size, ReadStrategy::Mapped, bytes, false});
        ways.push_back({"held in memory, " + size, ReadStrategy::Automatic, bytes, true});
    }
    const auto plain = MixOptions::WordCopy::Plain;
    ways.push_back(
        {"buffered, 1536, plain copy", ReadStrategy::Buffered, 1536, false, true, plain});
    ways.push_back(
        {"buffered, default, plain copy", ReadStrategy::Buffered, 0, false, true, plain});
    ways.push_back({"mapped, 512, plain copy", ReadStrategy::Mapped, 512, false, true, plain});
    ways.push_back({"held in memory, plain copy", ReadStrategy::Automatic, 0, true, true, plain});
    return ways;
}

MixResult MixOneWay(const MixWay& way, const std::string& first, const std::string& second,
                    const std::string& merged, const MixEvents& events,
                    MixWorkspace* workspace = nullptr) {
    if (way.name == "through the path entry point") {
        return MergeWave(first, second, merged, events);
    }
    const std::uint64_t hold = way.held ? std::uint64_t{64} << 20 : 0;
    const MixSourcePtr sources[2] = {MixSource::Open(first, events.message, hold),
                                     MixSource::Open(second, events.message, hold)};
    MixOptions options;
    options.read = way.read;
    options.bufferBytes = way.bufferBytes;
    options.twoThreads = way.twoThreads;
    options.wordCopy = way.copy;
    return MergeWaveSources(*sources[0], *sources[1], merged, events, options, workspace);
}

TEST(MergeWave, EveryWayOfReadingEqualsThePlainBlockByBlockMix) {
    TempFolder folder;
    const auto cases = MixCases();
    std::vector<std::string> firsts, seconds;
    for (const auto& c : cases) {
        firsts.push_back(folder.write(c.name + "-1.wav", c.first));
        seconds.push_back(folder.write(c.name + "-2.wav", c.second));
    }
    for (const MixWay& way : MixWays()) {
        SCOPED_TRACE(way.name);
        // One workspace for the whole table, as a batch thread keeps one.
        MixWorkspace workspace;
        for (std::size_t n = 0; n < cases.size(); ++n) {
            const MixCase& c = cases[n];
            SCOPED_TRACE(c.name);
            const std::string merged = folder.file(c.name + "-out.wav");
            MixRecorder recorded;
            MixResult result =
                MixOneWay(way, firsts[n], seconds[n], merged, recorded.events(), &workspace);
            EXPECT_TRUE(result.written);
            EXPECT_TRUE(recorded.failures.empty());
            const ReferenceResult expected = ReferenceMix(firsts[n], seconds[n]);
            const Bytes out = ReadAll(merged);
            const Bytes& longer = c.longer == 0 ? c.first : c.second;
            ASSERT_EQ(out.size(), longer.size()) << "the output has the longer input's length";
            EXPECT_TRUE(out == expected.output) << "bytes differ from the block-by-block mix";
            EXPECT_EQ(recorded.progress, expected.progress);
            // Everything outside the data is the longer input's, byte for byte.
            WaveHeader header = ReadWaveHeader(c.longer == 0 ? firsts[n] : seconds[n]);
            std::size_t dataEnd = static_cast<std::size_t>(header.dataStart() + header.DataSize);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + header.dataStart(), longer.begin()));
            EXPECT_TRUE(std::equal(out.begin() + dataEnd, out.end(), longer.begin() + dataEnd));
        }
    }
    // No temporary file is left beside the outputs.
    for (const auto& name : folder.entries()) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}

// Two threads share a large mix out; a stretch whose read needs a report is left to the
// caller's thread, which goes on from there. Inputs cut short after they were opened, at places
// inside and between buffers, mix as on one thread: the same bytes, reports and progress.
TEST(MergeWave, InputCutShortMixesOnTwoThreadsAsOnOne) {
    TempFolder folder;
    const Bytes firstBytes = CanonicalWav(Ramp(40'000, 1));   // 80 000 bytes of data
    const Bytes secondBytes = CanonicalWav(Ramp(30'000, 2));  // 60 000
    constexpr std::size_t kBuffer = 4096;
    struct Cut {
        std::string name;
        int input;             // which input is cut
        std::uintmax_t bytes;  // its length after the cut
    };
    const std::vector<Cut> cuts = {
        {"first, inside a later buffer", 0, 44 + 9 * kBuffer + 1000},
        {"first, at a buffer's start", 0, 44 + 12 * kBuffer},
        {"second, inside its third buffer", 1, 44 + 2 * kBuffer + 6},
        {"second, to its header", 1, 44},
        {"both", 2, 44 + 5 * kBuffer + 512},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        struct Outcome {
            MixResult result;
            MixRecorder recorded;
            Bytes output;
        };
        Outcome outcomes[2];
        for (int threads = 1; threads <= 2; ++threads) {
            const std::string first = folder.write("a.wav", firstBytes);
            const std::string second = folder.write("b.wav", secondBytes);
            const MixSourcePtr sources[2] = {MixSource::Open(first), MixSource::Open(second)};
            for (int k = 0; k < 2; ++k) {
                if (cut.input == k || cut.input == 2) {
                    std::filesystem::resize_file(k == 0 ? first : second, cut.bytes);
                }
            }
            MixOptions options;
            options.bufferBytes = kBuffer;
            options.twoThreads = threads == 2;
            Outcome& outcome = outcomes[threads - 1];
            outcome.result = MergeWaveSources(*sources[0], *sources[1], folder.file("out.wav"),
                                              outcome.recorded.events(), options);
            outcome.output = ReadAll(folder.file("out.wav"));
        }
        EXPECT_TRUE(outcomes[1].result.written);
        EXPECT_EQ(outcomes[1].result.written, outcomes[0].result.written);
        EXPECT_EQ(outcomes[1].recorded.lines(), outcomes[0].recorded.lines());
        EXPECT_FALSE(outcomes[1].recorded.lines().empty());
        EXPECT_EQ(outcomes[1].recorded.progress, outcomes[0].recorded.progress);
        EXPECT_EQ(outcomes[1].output.size(), firstBytes.size());
        EXPECT_TRUE(outcomes[1].output == outcomes[0].output);
    }
}

// Once the shorter input's data end it is silent, also inside the block where they end: 3 words
// of A (a loud constant) against 600 of B give A's words, then B's alone. (Holding the block's
// first word gave a constant of half A's level for the rest of the block: a click.) An odd data
// size keeps the word that begins inside the data.
TEST(MergeWave, ShorterInputIsSilentFromTheEndOfItsData) {
    TempFolder folder;
    std::vector<std::int16_t> a = {30000, 30000, 30000};
    std::vector<std::int16_t> b(600, 100);
    std::string merged = folder.file("out.wav");
    ASSERT_TRUE(MergeWave(folder.write("a.wav", CanonicalWav(a)),
                          folder.write("b.wav", CanonicalWav(b)), merged)
                    .written);
    Bytes out = ReadAll(merged);
    EXPECT_EQ(WordAt(out, 44 + 0), 15050);
    EXPECT_EQ(WordAt(out, 44 + 4), 15050);
    for (const int offset : {6, 8, 100, 510, 512, 1198}) {
        EXPECT_EQ(WordAt(out, 44 + offset), 50) << "offset " << offset << ": B alone";
    }

    // Five data bytes: the word at offset 4 begins inside them and keeps what it reads (its
    // last byte is the pad byte, 0); the word at offset 6 is past them.
    Bytes odd = WavBuilder().format(1, 8000, 16).data(Bytes{0x10, 0x27, 0x10, 0x27, 0x10}).bytes();
    ASSERT_TRUE(
        MergeWave(folder.write("odd.wav", odd), folder.write("b2.wav", CanonicalWav(b)), merged)
            .written);
    out = ReadAll(merged);
    EXPECT_EQ(WordAt(out, 44 + 2), 5000 + 50);
    EXPECT_EQ(WordAt(out, 44 + 4), 8 + 50);
    EXPECT_EQ(WordAt(out, 44 + 6), 50);
}

TEST(MergeWave, ProgressFollowsEachBlock) {
    TempFolder folder;
    MixRecorder recorded;
    MergeWave(folder.write("a.wav", WavBuilder().format(1, 8000, 16).data(Bytes(1000, 1)).bytes()),
              folder.write("b.wav", CanonicalWav({1})), folder.file("out.wav"), recorded.events());
    EXPECT_EQ(recorded.progress, (std::vector<int>{51, 102}));

    // A longer mix passes every value from 0 to 100 once, in order.
    MixRecorder longer;
    MergeWave(folder.write("c.wav", CanonicalWav(Ramp(200000, 3))),
              folder.write("d.wav", CanonicalWav(Ramp(5, 4))), folder.file("out2.wav"),
              longer.events());
    std::vector<int> expected;
    for (int percent = 0; percent <= 100; ++percent) {
        expected.push_back(percent);
    }
    EXPECT_EQ(longer.progress, expected);
}

TEST(MergeWave, MissingInputIsReportedOnceAndTheOtherIsHalved) {
    TempFolder folder;
    std::vector<std::int16_t> samples = Ramp(2000, 5);
    std::string present = folder.write("present.wav", CanonicalWav(samples));
    for (int missingIndex : {0, 1}) {
        SCOPED_TRACE(missingIndex);
        std::string missing = folder.file("missing.wav");
        std::string merged = folder.file("out.wav");
        MixRecorder recorded;
        MixResult result = missingIndex == 0
                               ? MergeWave(missing, present, merged, recorded.events())
                               : MergeWave(present, missing, merged, recorded.events());
        EXPECT_TRUE(result.written);
        std::vector<int> expectedLines =
            missingIndex == 0 ? std::vector<int>{120, 126} : std::vector<int>{122, 128};
        EXPECT_EQ(recorded.lines(), expectedLines);
        EXPECT_EQ(result.failures, 2);
        EXPECT_FALSE(std::filesystem::exists(missing));
        Bytes out = ReadAll(merged);
        ASSERT_EQ(out.size(), 44 + 2 * samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(WordAt(out, 44 + 2 * i), samples[i] / 2) << i;
        }
    }
}

TEST(MergeWave, BothInputsMissingWritesNothing) {
    TempFolder folder;
    MixRecorder recorded;
    MixResult result = MergeWave(folder.file("x.wav"), folder.file("y.wav"), folder.file("out.wav"),
                                 recorded.events());
    EXPECT_FALSE(result.written);
    // The copy, both opens, and both reads of the single block (the data size is 0).
    EXPECT_EQ(recorded.lines(), (std::vector<int>{114, 120, 122, 126, 128}));
    EXPECT_TRUE(folder.entries().empty());
}

// The one rule the engine and the front ends ask whether an output is an input: an open source
// by the file it opened, one not open (and a bare path) by its path.
TEST(OutputIsAnInput, ComparesOpenSourcesByTheFileTheyOpenedAndOthersByPath) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", CanonicalWav(Ramp(10, 1)));
    const std::string b = folder.write("b.wav", CanonicalWav(Ramp(10, 2)));
    std::filesystem::create_symlink(a, folder.file("link.wav"));
    std::filesystem::create_hard_link(b, folder.file("hard.wav"));
    const MixSourcePtr first = MixSource::Open(a);
    const MixSourcePtr second = MixSource::Open(b);
    const MixSourcePtr missing = MixSource::Open(folder.file("missing.wav"));
    const MixSource* pair[2] = {first.get(), second.get()};
    const MixSource* withMissing[2] = {first.get(), missing.get()};
    struct Case {
        std::string output;
        std::span<const MixSource* const> sources;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {a, pair, 0},
        {b, pair, 1},
        {folder.file("link.wav"), pair, 0},
        {folder.file("hard.wav"), pair, 1},
        {folder.file("sub/../a.wav"), pair, std::nullopt},  // no folder "sub": names nothing
        {folder.file("other.wav"), pair, std::nullopt},
        {folder.file("missing.wav"), withMissing, 1},
        {folder.file("./missing.wav"), withMissing, 1},
        {folder.file("missing2.wav"), withMissing, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(InputAtOutput(c.output, c.sources), c.expected);
        EXPECT_EQ(OutputIsAnInput(c.output, c.sources), c.expected.has_value());
    }
    // By path only, before anything is opened.
    const std::string paths[2] = {a, folder.file("missing.wav")};
    EXPECT_EQ(InputAtOutput(folder.file("link.wav"), paths), 0u);
    EXPECT_EQ(InputAtOutput(folder.file("missing.wav"), paths), 1u);
    EXPECT_FALSE(OutputIsAnInput(b, paths));

    // A source stays the file it opened: the name now naming another file is not that input.
    std::filesystem::remove(a);
    folder.write("a.wav", CanonicalWav(Ramp(10, 3)));
    EXPECT_EQ(InputAtOutput(a, pair), std::nullopt);
    EXPECT_EQ(InputAtOutput(a, std::span<const std::string>(paths)), 0u);
}

TEST(MergeWave, RefusesAnOutputThatIsAnInput) {
    TempFolder folder;
    Bytes firstBytes = CanonicalWav(Ramp(500, 1));
    Bytes secondBytes = CanonicalWav(Ramp(300, 2));
    std::string first = folder.write("a.wav", firstBytes);
    std::string second = folder.write("b.wav", secondBytes);
    std::filesystem::create_symlink(first, folder.file("link-to-a.wav"));
    std::filesystem::create_hard_link(second, folder.file("hard-b.wav"));
    std::filesystem::create_directory(folder.file("sub"));
    struct Case {
        std::string name;
        std::string merged;
    };
    const std::vector<Case> cases = {
        {"same path", first},
        {"other spelling", (folder.path() / "sub" / ".." / "a.wav").string()},
        {"symbolic link", folder.file("link-to-a.wav")},
        {"hard link", folder.file("hard-b.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixRecorder recorded;
        MixResult result = MergeWave(first, second, c.merged, recorded.events());
        EXPECT_FALSE(result.written);
        ASSERT_EQ(recorded.failures.size(), 1u);
        EXPECT_NE(recorded.failures[0].description.find("is one of the input files"),
                  std::string::npos);
        EXPECT_TRUE(recorded.progress.empty());
        EXPECT_EQ(ReadAll(first), firstBytes);
        EXPECT_EQ(ReadAll(second), secondBytes);
    }
}

TEST(MergeWave, ReplacesAnExistingOutput) {
    TempFolder folder;
    std::string merged = folder.write("out.wav", Bytes(100000, 0xEE));
    ASSERT_TRUE(MergeWave(folder.write("a.wav", CanonicalWav({2, 4})),
                          folder.write("b.wav", CanonicalWav({2})), merged)
                    .written);
    Bytes out = ReadAll(merged);
    ASSERT_EQ(out.size(), 48u);
    EXPECT_EQ(WordAt(out, 44), 2);
    EXPECT_EQ(WordAt(out, 46), 2);
}

TEST(MergeWave, MissingOutputFolderIsReportedAndNothingWritten) {
    TempFolder folder;
    MixRecorder recorded;
    MixResult result = MergeWave(folder.write("a.wav", CanonicalWav({1})),
                                 folder.write("b.wav", CanonicalWav({1})),
                                 folder.file("no/such/out.wav"), recorded.events());
    EXPECT_FALSE(result.written);
    // The copy to the output fails first, then its opening.
    EXPECT_EQ(recorded.lines(), (std::vector<int>{114, 124}));
    EXPECT_TRUE(recorded.progress.empty());
}

TEST(MergeWave, FailedWriteKeepsTheOlderOutputAndLeavesNoTemporaryFile) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(3'000'000, 1)));  // 6 MB
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    Bytes older(5000, 0x42);
    std::string merged = folder.write("out.wav", older);
    // At the first buffer (the limit is inside the header and first block) and in the middle.
    for (std::uint64_t limit : {20, 3'000'000}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(
            OutcomeUnderFileSizeLimit(
                limit, [&](MixEvents& events) { return MergeWave(first, second, merged, events); }),
            "142 not-written");
        EXPECT_EQ(ReadAll(merged), older);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
    }
}

// Real files from a real producer: the mix equals the block-by-block one byte for byte.
TEST(MergeWave, MixOfSoxFilesEqualsThePlainMix) {
    TempFolder folder;
    std::string first = folder.file("tone.wav");
    std::string second = folder.file("noise.wav");
    std::string make = "sox -n -r 44100 -c 2 -b 16 '" + first +
                       "' synth 1.3 sine 440 2>/dev/null && " + "sox -n -r 44100 -c 2 -b 16 '" +
                       second + "' synth 0.7 pinknoise 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox is needed: ./scripts/install-deps installs it";
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        std::string merged = folder.file(swapped ? "out2.wav" : "out1.wav");
        const std::string& a = swapped ? second : first;
        const std::string& b = swapped ? first : second;
        ASSERT_TRUE(MergeWave(a, b, merged).written);
        EXPECT_TRUE(ReadAll(merged) == ReferenceMix(a, b).output);
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// An input cut short by someone else while it is being mixed reads as silence from the cut on;
// the mix neither crashes nor stops. The cut is made through the read seam, at a byte this test
// chooses, so it lands at the same word whichever thread reads it and whenever.
TEST(MergeWave, InputCutShortDuringTheMixReadsAsSilence) {
    TempFolder folder;
    // Both over many buffers, so that two threads share the mix.
    const std::vector<std::int16_t> longer = Ramp(6'000'000, 1);   // 12 MB
    const std::vector<std::int16_t> shorter = Ramp(5'000'000, 2);  // 10 MB
    std::string first = folder.write("a.wav", CanonicalWav(longer));
    std::string second = folder.write("b.wav", CanonicalWav(shorter));
    constexpr std::size_t kWordsLeft = 500'001;  // an odd count: the cut splits a block
    ReadFault cut;
    cut.cut = true;
    cut.from = 44 + 2 * kWordsLeft;
    for (bool twoThreads : {false, true}) {
        SCOPED_TRACE(twoThreads ? "two threads" : "one thread");
        const MixSourcePtr sources[2] = {MixSource::Open(first),
                                         MixSource::OpenWithReadFault(second, cut)};
        MixOptions options;
        options.twoThreads = twoThreads;
        MixRecorder recorded;
        std::string merged = folder.file("out.wav");
        MixResult result =
            MergeWaveSources(*sources[0], *sources[1], merged, recorded.events(), options);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(recorded.lines(), std::vector<int>{128});
        EXPECT_EQ(recorded.progress.back(), 100);
        Bytes out = ReadAll(merged);
        ASSERT_EQ(out.size(), 44 + 2 * longer.size());
        // Up to the cut both inputs sound; from it on only the first, halved.
        for (std::size_t word : {std::size_t{500}, kWordsLeft - 1}) {
            EXPECT_EQ(WordAt(out, 44 + 2 * word),
                      static_cast<std::int16_t>(longer[word] / 2 + shorter[word] / 2))
                << word;
        }
        for (std::size_t word : {kWordsLeft, kWordsLeft + 1, std::size_t{1'999'000},
                                 std::size_t{4'999'999}, std::size_t{5'999'999}}) {
            EXPECT_EQ(WordAt(out, 44 + 2 * word), static_cast<std::int16_t>(longer[word] / 2))
                << word;
        }
    }
}

// A read that fails leaves its block as it was: each 512-byte block of an input whose read
// fails holds the words of the block before it (all zeros before the first), the failure is
// reported once at the input's read step, and the blocks after it are read again. Failures are
// made through the read seam at chosen bytes, so the one-thread and two-thread mixes meet them
// at the same blocks; with keepOlderOnFailure the failure ends the mix and the older output
// stays.
TEST(MergeWave, AFailedReadLeavesItsBlockAsItWas) {
    TempFolder folder;
    const Bytes files[2] = {CanonicalWav(Ramp(200'000, 1)), CanonicalWav(Ramp(150'000, 2))};
    const std::string paths[2] = {folder.write("a.wav", files[0]), folder.write("b.wav", files[1])};
    struct Case {
        const char* name;
        int input;
        std::uint64_t from, to;  // bytes of the data whose reads fail
        std::size_t firstBlock;  // the blocks of the data that stay as they were
        std::size_t blocks;
    };
    const Case cases[] = {
        {"first, one block", 0, 100 * 512 + 10, 100 * 512 + 20, 100, 1},
        {"first, across three blocks", 0, 300 * 512 + 500, 302 * 512 + 1, 300, 3},
        {"second, its first block", 1, 0, 2, 0, 1},
        {"second, in a later buffer", 1, 250 * 512, 251 * 512, 250, 1},
    };
    const Bytes older(300, 0x42);
    for (const Case& c : cases) {
        // What the mix must give: the input with the failed blocks replaced by the block before.
        Bytes expectedInputs[2] = {files[0], files[1]};
        Bytes& changed = expectedInputs[c.input];
        for (std::size_t b = c.firstBlock; b < c.firstBlock + c.blocks; ++b) {
            const std::size_t at = 44 + b * 512;
            for (std::size_t i = 0; i < 512; ++i) {
                changed[at + i] = b == 0 ? 0 : changed[at - 512 + i];
            }
        }
        const WaveHeader headers[2] = {ReadWaveHeader(paths[0]), ReadWaveHeader(paths[1])};
        const Bytes expected = ReferenceMix(expectedInputs, headers).output;
        ReadFault fault;
        fault.from = 44 + c.from;
        fault.to = 44 + c.to;
        for (bool twoThreads : {false, true}) {
            for (bool keepOlder : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.name << (twoThreads ? ", two threads" : "")
                                                  << (keepOlder ? ", keeping the older" : ""));
                MixSourcePtr sources[2] = {MixSource::Open(paths[0]), MixSource::Open(paths[1])};
                sources[c.input] = MixSource::OpenWithReadFault(paths[c.input], fault);
                MixOptions options;
                options.bufferBytes = 8192;  // 25 buffers: two threads share them
                options.twoThreads = twoThreads;
                options.keepOlderOnFailure = keepOlder;
                const std::string merged = folder.write("out.wav", older);
                MixRecorder recorded;
                const MixResult result =
                    MergeWaveSources(*sources[0], *sources[1], merged, recorded.events(), options);
                EXPECT_EQ(recorded.lines(), std::vector<int>{c.input == 0 ? 126 : 128});
                ASSERT_EQ(recorded.failures.size(), 1u);
                EXPECT_EQ(recorded.failures[0].description,
                          "Cannot read '" + paths[c.input] + "': Input/output error");
                EXPECT_EQ(result.written, !keepOlder);
                EXPECT_TRUE(ReadAll(merged) == (keepOlder ? older : expected));
                EXPECT_EQ(folder.entries(),
                          (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
            }
        }
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

TEST(MergeWave, StopAbandonsTheMixAndKeepsTheOlderOutput) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(2'000'000, 1)));
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    Bytes older(777, 0x5a);
    std::string merged = folder.write("out.wav", older);
    int progressCalls = 0;
    MixEvents events;
    events.progress = [&](int) { ++progressCalls; };
    events.stop = [&] { return progressCalls > 0; };
    MixResult result = MergeWave(first, second, merged, events);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.failures, 0);
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(ReadAll(merged), older);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

}  // namespace
}  // namespace tessaloom
