// Faults around the mix: an output path that cannot take the result, an input that vanishes
// or shrinks after its header was read, inputs of several gigabytes, chunk lists that are
// broken or very long, and a disk that fills up. Each case checks that nothing was lost (the
// inputs and every file around them are as they were, an older output is intact or the new
// one is complete, no temporary file is left) and that the caller was told what went wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/merge_wave.h"
#include "mix_recorder.h"
#include "text.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::BecomeUnprivileged;
using testing::Bytes;
using testing::CanonicalWav;
using testing::Contains;
using testing::HasTemporaryFile;
using testing::MixRecorder;
using testing::Outcome;
using testing::Put32;
using testing::PutText;
using testing::Ramp;
using testing::ReadAll;
using testing::SamplesToBytes;
using testing::TempFolder;
using testing::TextFromChild;
using testing::WavBuilder;
namespace stdfs = std::filesystem;

// A hash of a file's bytes, read a megabyte at a time: enough to tell that a file of several
// gigabytes is exactly as it was.
std::uint64_t HashOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::vector<std::uint64_t> words(1 << 17);
    std::uint64_t hash = 0xcbf29ce484222325u;
    std::uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(fd, words.data(), words.size() * sizeof words[0]);
        if (got <= 0) {
            break;
        }
        std::size_t count = (static_cast<std::size_t>(got) + 7) / 8;
        if (got % 8) {
            std::memset(reinterpret_cast<char*>(words.data()) + got, 0, 8 - got % 8);
        }
        for (std::size_t i = 0; i < count; ++i) {
            hash = (hash ^ words[i]) * 0x100000001b3u;
            hash ^= hash >> 29;
        }
        total += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    return hash ^ total;
}

// Everything under a folder, by relative path: folders, links with their targets, and files
// with their size and hash. Two equal states mean that nothing under the folder changed.
using TreeState = std::map<std::string, std::string>;

TreeState StateOf(const stdfs::path& root) {
    TreeState state;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        std::string name = stdfs::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            state[name] = "link to " + stdfs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            state[name] = "folder";
        } else {
            state[name] = "file of " + std::to_string(entry.file_size()) + " bytes, hash " +
                          std::to_string(HashOf(entry.path().string()));
        }
    }
    return state;
}

// The output as the mix of `samples` with silence: each word halved, behind `header`.
Bytes HalvedBehind(const Bytes& header, const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> halved;
    for (auto sample : samples) {
        halved.push_back(static_cast<std::int16_t>(sample / 2));
    }
    Bytes bytes = header;
    Bytes words = SamplesToBytes(halved);
    bytes.insert(bytes.end(), words.begin(), words.end());
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// The output path cannot take the result

TEST(OutputPathFault, IsRefusedAndNothingAroundItChanges) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(3000, 1)));
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    stdfs::create_directory(folder.file("out.wav"));
    folder.write("out.wav/kept.txt", Bytes{'k', 'e', 'p', 't'});
    stdfs::create_directory(folder.file("elsewhere"));
    stdfs::create_symlink("../b.wav", folder.file("elsewhere/link.wav"));
    struct Case {
        std::string name;
        std::string merged;
        std::vector<int> lines;  // the steps the failures are reported at
        std::string says;        // part of the last one's description
    };
    const std::vector<Case> cases = {
        {"the output path is a folder",
         folder.file("out.wav"),
         {114, 124},
         "Cannot create '" + folder.file("out.wav") + "': Is a directory"},
        {"the output's folder does not exist",
         folder.file("missing/out.wav"),
         {114, 124},
         "Cannot create '" + folder.file("missing/out.wav") + "': No such file or directory"},
        {"the output is a relative symbolic link to an input, in another folder",
         folder.file("elsewhere/link.wav"),
         {114},
         "is one of the input files"},
    };
    const TreeState before = StateOf(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixRecorder told;
        MixResult result = MergeWave(first, second, c.merged, told.events());
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.failures, static_cast<int>(c.lines.size()));
        ASSERT_EQ(told.lines(), c.lines);
        EXPECT_TRUE(Contains(told.failures.back().description, c.says))
            << told.failures.back().description;
        EXPECT_TRUE(told.progress.empty());
        EXPECT_EQ(StateOf(folder.path()), before);
    }
}

// ---------------------------------------------------------------------------------------------
// An input vanishes or shrinks after its header was read

TEST(InputFault, VanishingOrShrinkingInputLosesNothingAndEndsWhole) {
    enum class When {
        // After the input was opened and its header read, before the mix began: the mix uses
        // the file it inspected, whatever happens to the name.
        kAfterItsHeaderWasRead,
        // At the first question whether to stop, before the first buffer is read.
        kOnceTheMixRuns,
    };
    enum class What { kDeleted, kCutShort };
    // Longer than one of the mix's buffers, so that the mix goes on after the first one.
    const std::vector<std::int16_t> samples = Ramp(700'000, 1);
    const Bytes firstBytes = CanonicalWav(samples);
    const Bytes header(firstBytes.begin(), firstBytes.begin() + 44);
    constexpr std::size_t kWordsLeft = 500;  // the cut keeps the header and these words
    const Bytes older(777, 0x5a);

    for (When when : {When::kAfterItsHeaderWasRead, When::kOnceTheMixRuns}) {
        for (What what : {What::kDeleted, What::kCutShort}) {
            for (ReadStrategy strategy : {ReadStrategy::Buffered, ReadStrategy::Mapped}) {
                for (bool keepOlder : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "when " << static_cast<int>(when) << ", what "
                                 << static_cast<int>(what) << ", strategy "
                                 << static_cast<int>(strategy) << ", keep older " << keepOlder);
                    TempFolder folder;
                    std::string first = folder.write("a.wav", firstBytes);
                    std::string second = folder.write("b.wav", Bytes(4000, 0));  // silence
                    std::string merged = folder.write("out.wav", older);
                    const std::uint64_t secondHash = HashOf(second);

                    bool struck = false;
                    auto strike = [&] {
                        if (struck) {
                            return;
                        }
                        struck = true;
                        if (what == What::kDeleted) {
                            stdfs::remove(first);
                        } else {
                            stdfs::resize_file(first, 44 + 2 * kWordsLeft);
                        }
                    };
                    MixRecorder told;
                    MixEvents events = told.events();
                    events.stop = [&] {
                        if (when == When::kOnceTheMixRuns) {
                            strike();
                        }
                        return false;
                    };
                    const MixSourcePtr sources[2] = {MixSource::Open(first),
                                                     MixSource::Open(second)};
                    if (when == When::kAfterItsHeaderWasRead) {
                        strike();
                    }
                    MixOptions options;
                    options.read = strategy;
                    options.keepOlderOnFailure = keepOlder;
                    MixResult result =
                        MergeWaveSources(*sources[0], *sources[1], merged, events, options);

                    ASSERT_TRUE(struck);
                    EXPECT_EQ(HashOf(second), secondHash);
                    EXPECT_FALSE(HasTemporaryFile(folder.path()));
                    if (what == What::kCutShort) {
                        // Reported at the first input's read; past the cut it reads as silence.
                        ASSERT_EQ(told.lines(), std::vector<int>{126});
                        EXPECT_TRUE(Contains(told.failures[0].description, "became shorter"))
                            << told.failures[0].description;
                        if (keepOlder) {
                            EXPECT_FALSE(result.written);
                            EXPECT_EQ(ReadAll(merged), older);
                            continue;
                        }
                    } else {
                        // An open file that is deleted is still read whole.
                        EXPECT_TRUE(told.failures.empty());
                    }
                    // The output is complete: the length and header the header read gave.
                    EXPECT_TRUE(result.written);
                    std::vector<std::int16_t> expected = samples;
                    if (what == What::kCutShort) {
                        std::fill(expected.begin() + kWordsLeft, expected.end(), 0);
                    }
                    EXPECT_TRUE(ReadAll(merged) == HalvedBehind(header, expected))
                        << "the output is not the mix of what the input held";
                    ASSERT_FALSE(told.progress.empty());
                    EXPECT_EQ(told.progress.back(), 100);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs of several gigabytes

// Reads `count` words at `offset` of a file.
std::vector<std::int16_t> WordsAt(const std::string& path, std::uint64_t offset,
                                  std::size_t count) {
    std::vector<std::int16_t> words(count);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(2 * count));
    return in ? words : std::vector<std::int16_t>{};
}

void WriteAt(const std::string& path, std::uint64_t offset, const Bytes& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

TEST(HugeInput, MixesOverItsWholeLengthWithProgressFromZeroToOneHundred) {
    struct Case {
        std::string name;
        std::uint32_t dataBytes;
        int hugeIndex;  // 0: the huge file is the first input
    };
    const std::vector<Case> cases = {
        {"2.5 GiB as the first input", 0xA000'0000u, 0},
        {"almost 4 GiB as the second input", 0xFFFF'FF00u, 1},
    };
    const std::vector<std::int16_t> smallSamples = Ramp(1000, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::uintmax_t fileBytes = 44 + std::uintmax_t{c.dataBytes};
        const stdfs::space_info space = stdfs::space(folder.path());
        if (space.available < fileBytes + (std::uintmax_t{1} << 30)) {
            GTEST_SKIP() << "the output of " << fileBytes << " bytes needs that much free space in "
                         << folder.path() << " and a gigabyte more; " << space.available
                         << " bytes are free";
        }
        // A sparse file: a header declaring the size, holes, and samples at the start, in the
        // middle and at the very end of the data.
        const Bytes hugeHeader =
            WavBuilder().format(2, 44100, 16).data(Bytes{}, c.dataBytes).bytes();
        std::string huge = folder.write("huge.wav", hugeHeader);
        stdfs::resize_file(huge, fileBytes);
        struct Patch {
            std::uint64_t offset;  // in the data
            std::vector<std::int16_t> samples;
        };
        const std::vector<Patch> patches = {
            {0, Ramp(2048, 1)},
            {(c.dataBytes / 2) & ~std::uint64_t{1}, Ramp(700, 2)},
            {c.dataBytes - 1024, Ramp(512, 3)},
        };
        for (const auto& patch : patches) {
            WriteAt(huge, 44 + patch.offset, SamplesToBytes(patch.samples));
        }
        // Of the huge file's format: a matching 16-bit pair is mixed word by word.
        std::string small = folder.write("small.wav", CanonicalWav(smallSamples, 2, 44100));
        const std::uint64_t hashes[2] = {HashOf(huge), HashOf(small)};

        std::string merged = folder.file("out.wav");
        MixRecorder told;
        MixResult result = c.hugeIndex == 0 ? MergeWave(huge, small, merged, told.events())
                                            : MergeWave(small, huge, merged, told.events());
        EXPECT_TRUE(result.written);
        EXPECT_TRUE(told.failures.empty());
        std::vector<int> everyPercent;
        for (int percent = 0; percent <= 100; ++percent) {
            everyPercent.push_back(percent);
        }
        EXPECT_EQ(told.progress, everyPercent);

        ASSERT_EQ(stdfs::file_size(merged), fileBytes);
        const Bytes outHeader = [&] {
            Bytes bytes(44);
            std::ifstream in(merged, std::ios::binary);
            in.read(reinterpret_cast<char*>(bytes.data()), 44);
            return bytes;
        }();
        EXPECT_EQ(outHeader, hugeHeader);
        // The small input sounds for its 1000 words; past its data it is silent, also in the
        // block where its data end.
        for (const auto& patch : patches) {
            std::vector<std::int16_t> out =
                WordsAt(merged, 44 + patch.offset, patch.samples.size());
            ASSERT_EQ(out.size(), patch.samples.size()) << patch.offset;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const std::uint64_t word = patch.offset / 2 + i;
                const std::int16_t other = word < smallSamples.size()
                                               ? static_cast<std::int16_t>(smallSamples[word] / 2)
                                               : 0;
                ASSERT_EQ(out[i], static_cast<std::int16_t>(patch.samples[i] / 2 + other))
                    << "word " << word;
            }
        }
        stdfs::remove(merged);
        EXPECT_EQ(HashOf(huge), hashes[0]);
        EXPECT_EQ(HashOf(small), hashes[1]);
        EXPECT_FALSE(HasTemporaryFile(folder.path()));
    }
}

// ---------------------------------------------------------------------------------------------
// Chunk lists that are broken or very long

// A chunk whose size field says `declaredBytes`, whatever the body holds; no pad byte.
void PutRawChunk(Bytes& bytes, std::string_view id, std::uint32_t declaredBytes,
                 const Bytes& body = {}) {
    PutText(bytes, id);
    Put32(bytes, declaredBytes);
    bytes.insert(bytes.end(), body.begin(), body.end());
}

// RIFF, a 16-byte PCM format chunk (mono, 8000 Hz, 16 bits), then `middle`, then a data chunk
// holding `samples`.
Bytes WaveAround(const Bytes& middle, const std::vector<std::int16_t>& samples) {
    Bytes bytes = WavBuilder().format(1, 8000, 16).bytes();
    bytes.insert(bytes.end(), middle.begin(), middle.end());
    PutRawChunk(bytes, "data", static_cast<std::uint32_t>(2 * samples.size()),
                SamplesToBytes(samples));
    std::uint32_t riffBytes = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<std::uint8_t>(riffBytes >> (8 * i));
    }
    return bytes;
}

TEST(ChunkFault, ReadsASensibleHeaderAndMixesWithoutCrashing) {
    // A watchdog: a walk that never ends stops the whole test program.
    ::alarm(600);
    const std::vector<std::int16_t> samples = Ramp(1500, 4);
    struct Case {
        std::string name;
        Bytes middle;            // chunks between the format chunk and the data chunk
        std::int64_t dataPos;    // where the header says the data size field is
        std::uint32_t dataSize;  // as the header gives it
    };
    auto chunks = [](auto put) {
        Bytes bytes;
        put(bytes);
        return bytes;
    };
    std::vector<Case> cases = {
        {"an empty chunk", chunks([](Bytes& b) { PutRawChunk(b, "zero", 0); }), 36 + 8 + 4, 3000},
        {"an odd size with its pad byte", chunks([](Bytes& b) {
             PutRawChunk(b, "odd ", 5, Bytes{1, 2, 3, 4, 5, 0});
         }),
         36 + 14 + 4, 3000},
        // The walk steps one byte short; the search of the first 100 bytes finds the tag.
        {"an odd size without its pad byte", chunks([](Bytes& b) {
             PutRawChunk(b, "odd ", 5, Bytes{1, 2, 3, 4, 5});
         }),
         36 + 13 + 4, 3000},
        // The walk leaves the file; the search of the first 100 bytes finds the tag.
        {"a size of 4 GiB", chunks([](Bytes& b) { PutRawChunk(b, "huge", 0xFFFF'FFFFu); }),
         36 + 8 + 4, 3000},
        {"a size running past the end", chunks([](Bytes& b) { PutRawChunk(b, "long", 90'000); }),
         36 + 8 + 4, 3000},
        {"a hundred thousand empty chunks", chunks([](Bytes& b) {
             for (int i = 0; i < 100'000; ++i) {
                 PutRawChunk(b, "pad ", 0);
             }
         }),
         36 + 800'000 + 4, 3000},
        {"ten thousand odd chunks with pad bytes", chunks([](Bytes& b) {
             for (int i = 0; i < 10'000; ++i) {
                 PutRawChunk(b, "odd ", 1, Bytes{7, 0});
             }
         }),
         36 + 100'000 + 4, 3000},
    };
    // A huge chunk ahead of a data chunk that lies past the first 100 bytes: nothing finds the
    // tag, so the size is read where a missing tag puts it (offset 3: "F" and the RIFF size,
    // 796742) and clamped to the 3113 bytes that follow it in the file of 3120 bytes.
    {
        Bytes middle;
        PutRawChunk(middle, "LIST", 60, Bytes(60, 'L'));
        PutRawChunk(middle, "huge", 0xFFFF'FFF0u);
        cases.push_back({"a huge chunk hiding a data chunk past byte 100", middle, 3, 3113});
    }
    const std::vector<std::int16_t> partnerSamples = Ramp(700, 5);
    const Bytes partner = CanonicalWav(partnerSamples);
    TempFolder folder;
    std::string other = folder.write("other.wav", partner);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = WaveAround(c.middle, samples);
        std::string path = folder.write("odd.wav", file);
        WaveHeader header = ReadWaveHeader(path);
        EXPECT_EQ(header.DataPos, c.dataPos);
        EXPECT_EQ(header.DataSize, c.dataSize);
        if (c.dataPos != 3) {
            EXPECT_EQ(header.Channels, 1);
            EXPECT_EQ(header.SampleRate, 8000);
            EXPECT_EQ(header.BitsPerSample, 16);
        }
        EXPECT_EQ(InspectWave(path).header, header);

        std::string merged = folder.file("out.wav");
        MixRecorder told;
        MixResult result = MergeWave(path, other, merged, told.events());
        EXPECT_TRUE(result.written);
        EXPECT_TRUE(told.failures.empty());
        // Whatever the header says, this file holds the more sample data: the output is as long.
        EXPECT_EQ(stdfs::file_size(merged), file.size());
        EXPECT_EQ(ReadAll(path), file);
        EXPECT_EQ(ReadAll(other), partner);
        if (c.dataPos != 3) {
            // The samples are where the header says, and are mixed there.
            Bytes out = ReadAll(merged);
            const std::size_t start = static_cast<std::size_t>(header.dataStart());
            for (std::size_t i : {std::size_t{0}, std::size_t{100}, std::size_t{699}}) {
                auto word =
                    static_cast<std::int16_t>(out[start + 2 * i] | out[start + 2 * i + 1] << 8);
                EXPECT_EQ(word, static_cast<std::int16_t>(samples[i] / 2 + partnerSamples[i] / 2))
                    << i;
            }
        }
    }
    ::alarm(0);
}

// ---------------------------------------------------------------------------------------------
// A disk that fills up

// Mounts a tmpfs of `sizeBytes` at `mountPoint` in a private mount namespace of a child
// process, puts `older` at `mountPoint`/out.wav and mixes into it there. The child reports, as
// text: "skip: REASON" when it may not mount; otherwise the failing lines, "written" or
// "not-written", whether the older output is intact and what the small disk holds.
std::string MixOntoASmallDisk(const std::string& first, const std::string& second,
                              const std::string& mountPoint, std::size_t sizeBytes,
                              const Bytes& older) {
    return TextFromChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("skip: no mount namespace of its own (") + std::strerror(errno) +
                   ")";
        }
        std::string options = "size=" + std::to_string(sizeBytes);
        if (::mount("tessaloom-small-disk", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return std::string("skip: cannot mount a tmpfs (") + std::strerror(errno) + ")";
        }
        std::string merged = mountPoint + "/out.wav";
        {
            std::ofstream out(merged, std::ios::binary);
            out.write(reinterpret_cast<const char*>(older.data()),
                      static_cast<std::streamsize>(older.size()));
        }
        std::string report;
        MixEvents events;
        events.failure = [&](const StepFailure& f) {
            report += std::to_string(f.line) + " " +
                      (Contains(f.description, "No space left on device") ? "(full) " : "(?) ");
        };
        MixResult result = MergeWave(first, second, merged, events);
        report += result.written ? "written" : "not-written";
        report += ReadAll(merged) == older ? ", older intact" : ", older changed";
        for (const auto& entry : stdfs::directory_iterator(mountPoint)) {
            report += ", holds " + entry.path().filename().string();
        }
        return report;
    });
}

TEST(FullDisk, ARealFullFileSystemKeepsTheOlderOutputAndLeavesNoTemporaryFile) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(3'000'000, 1)));  // 6 MB
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    const TreeState inputs = StateOf(folder.path());
    std::string mountPoint = folder.file("small-disk");
    stdfs::create_directory(mountPoint);
    const Bytes older(5000, 0x42);
    // Full within the first buffer, and in the middle of the mix.
    for (std::size_t diskBytes : {std::size_t{64} << 10, std::size_t{3} << 20}) {
        SCOPED_TRACE(diskBytes);
        std::string report = MixOntoASmallDisk(first, second, mountPoint, diskBytes, older);
        if (report.rfind("skip: ", 0) == 0) {
            GTEST_SKIP() << "mounting a small tmpfs needs root with CAP_SYS_ADMIN; "
                         << report.substr(6)
                         << ". MergeWave.FailedWriteKeepsTheOlderOutputAndLeavesNoTemporaryFile "
                            "covers a full disk through a file size limit instead";
        }
        EXPECT_EQ(report, "142 (full) not-written, older intact, holds out.wav");
    }
    stdfs::remove(mountPoint);
    EXPECT_EQ(StateOf(folder.path()), inputs);
}

// ---------------------------------------------------------------------------------------------
// Inputs and outputs that are not regular files, odd names, read-only outputs and folders

// A FIFO or a device named as an input is never opened (a FIFO would make the open wait for a
// writer for ever): its opening and its reads are reported and it is mixed as a missing input.
TEST(NotARegularFile, InputIsReportedAtItsOpeningAndMixedAsMissing) {
    TempFolder folder;
    const std::vector<std::int16_t> samples = Ramp(3000, 4);
    const Bytes presentBytes = CanonicalWav(samples);
    const Bytes header(presentBytes.begin(), presentBytes.begin() + 44);
    const std::string present = folder.write("present.wav", presentBytes);
    const std::string fifo = folder.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing here, so that an engine that did open it for reading
    // would not wait for ever but go on and be caught by the checks below.
    const int fifoHeld = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoHeld, 0);
    struct Case {
        std::string path;
        std::string says;
    };
    const std::vector<Case> cases = {{fifo, "it is a FIFO (named pipe), not a regular file"},
                                     {"/dev/zero", "it is a character device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string merged = folder.file("out.wav");
        MixRecorder told;
        MixResult result = MergeWave(c.path, present, merged, told.events());
        EXPECT_EQ(Outcome(told, result), "120 126 written");
        ASSERT_FALSE(told.failures.empty());
        EXPECT_TRUE(Contains(told.failures[0].description, "'" + c.path + "': " + c.says))
            << told.failures[0].description;
        EXPECT_TRUE(ReadAll(merged) == HalvedBehind(header, samples));
    }
    ::close(fifoHeld);
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// On Linux '*' and '?' are ordinary characters of a name: such an input is read and mixed like
// any other file, and such an output is written.
TEST(OddNames, WildcardCharactersAreOrdinaryInputAndOutputNames) {
    TempFolder folder;
    const std::string plainFirst = folder.write("a.wav", CanonicalWav(Ramp(900, 1)));
    const std::string plainSecond = folder.write("b.wav", CanonicalWav(Ramp(600, 2)));
    const std::string expected = folder.file("expected.wav");
    ASSERT_TRUE(MergeWave(plainFirst, plainSecond, expected).written);
    const std::string first = folder.write("a*.wav", ReadAll(plainFirst));
    const std::string second = folder.write("b?.wav", ReadAll(plainSecond));
    const std::string merged = folder.file("out*?.wav");
    MixRecorder told;
    MixResult result = MergeWave(first, second, merged, told.events());
    EXPECT_EQ(Outcome(told, result), "written");
    EXPECT_TRUE(told.messages.empty());
    EXPECT_TRUE(ReadAll(merged) == ReadAll(expected));
}

// An output that is not a regular file is refused at its opening, with a sentence that says
// what it is, and stays what it was.
TEST(NotARegularFile, OutputIsRefusedAndStaysWhatItWas) {
    TempFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(900, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(600, 2)));
    struct Case {
        std::string path;
        std::string says;
        mode_t type;
    };
    std::vector<Case> cases;
    const std::string fifo = folder.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "it is a FIFO (named pipe), not a regular file", S_IFIFO});
    // A device node of its own (the null device's numbers), so that nothing shared is at stake.
    const std::string device = folder.file("null.wav");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        cases.push_back({device, "it is a character device, not a regular file", S_IFCHR});
    }
    const std::string link = folder.file("link-to-pipe.wav");
    stdfs::create_symlink(fifo, link);
    cases.push_back({link, "it is a FIFO (named pipe), not a regular file", S_IFIFO});
    // Both kernels: the word mix, and the converted mix of a stereo file with a mono one. The
    // copy of the first input (the longer, the model) is reported first, then the opening.
    const std::string stereo = folder.write("stereo.wav", CanonicalWav(Ramp(600, 3), 2));
    for (const Case& c : cases) {
        for (const std::string& other : {second, stereo}) {
            SCOPED_TRACE(c.path + " with " + other);
            MixRecorder told;
            MixResult result = MergeWave(first, other, c.path, told.events());
            EXPECT_EQ(Outcome(told, result), "114 124 not-written");
            ASSERT_EQ(told.failures.size(), 2u);
            EXPECT_TRUE(Contains(told.failures[0].description, "Cannot copy '" + first + "' to"))
                << told.failures[0].description;
            for (const StepFailure& failure : told.failures) {
                EXPECT_TRUE(Contains(failure.description, c.says)) << failure.description;
            }
            struct stat info {};
            ASSERT_EQ(::stat(c.path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & S_IFMT, c.type);
            EXPECT_FALSE(HasTemporaryFile(folder.path()));
        }
    }
    if (cases.size() == 2) {
        GTEST_SKIP() << "a device node of its own needs root (mknod); the FIFO cases ran";
    }
}

// An existing output that may not be written is refused and kept; one that is replaced keeps
// its permission bits, and its owner and group where the mix may give them.
TEST(OutputPermissions, ReadOnlyOutputIsKeptAndAReplacedOneKeepsItsMode) {
    TempFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(900, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(600, 2)));
    const Bytes older(321, 0x33);

    const std::string readOnly = folder.write("read-only.wav", older);
    stdfs::permissions(readOnly, stdfs::perms(0444));
    MixRecorder told;
    MixResult result = MergeWave(first, second, readOnly, told.events());
    EXPECT_EQ(Outcome(told, result), "114 124 not-written");
    ASSERT_EQ(told.failures.size(), 2u);
    for (const StepFailure& failure : told.failures) {
        EXPECT_TRUE(Contains(failure.description, "read-only")) << failure.description;
    }
    EXPECT_EQ(ReadAll(readOnly), older);
    EXPECT_EQ(stdfs::status(readOnly).permissions(), stdfs::perms(0444));

    const std::string kept = folder.write("kept-mode.wav", older);
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(kept.c_str(), 1234, 2345), 0);
    }
    ASSERT_TRUE(MergeWave(first, second, kept).written);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 2345u);
    }
    EXPECT_NE(ReadAll(kept), older);
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

// A folder that takes no new file (no write permission): an existing output that may be written
// is written in place; a missing one cannot be made.
TEST(OutputPermissions, ReadOnlyFolderWritesAnExistingWritableOutputInPlace) {
    TempFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(900, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(600, 2)));
    const std::string expected = folder.file("expected.wav");
    ASSERT_TRUE(MergeWave(first, second, expected).written);
    stdfs::create_directory(folder.file("locked"));
    const std::string existing = folder.write("locked/out.wav", Bytes(100000, 0x11));
    ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.file("locked").c_str(), 0555), 0);
    // As the user nobody when the tests run as root, so that the permissions bind.
    const std::string report = TextFromChild([&] {
        if (const std::string why = BecomeUnprivileged(); !why.empty()) {
            return "skip: " + why;
        }
        MixRecorder told;
        std::string text = Outcome(told, MergeWave(first, second, existing, told.events()));
        MixRecorder missing;
        text += ", " + Outcome(missing, MergeWave(first, second, folder.file("locked/new.wav"),
                                                  missing.events()));
        return text;
    });
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "written, 114 124 not-written");
    EXPECT_TRUE(ReadAll(existing) == ReadAll(expected));
    EXPECT_EQ(stdfs::file_size(existing), stdfs::file_size(expected));
    ::chmod(folder.file("locked").c_str(), 0755);
}

// Names of up to 255 bytes are legal: the temporary file's name stays within that limit.
TEST(OddNames, LongestLegalOutputNameIsWritten) {
    TempFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(900, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(600, 2)));
    // 251 bytes of "x" and ".wav"; then one with two-byte characters around the cut.
    for (const std::string& name :
         {std::string(251, 'x') + ".wav",
          std::string(230, 'y') + "\xc3\xa9\xc3\xa9\xc3\xa9" + std::string(15, 'z') + ".wav"}) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        MixRecorder told;
        MixResult result = MergeWave(first, second, folder.file(name), told.events());
        EXPECT_EQ(Outcome(told, result), "written");
        EXPECT_TRUE(stdfs::exists(folder.file(name)));
    }
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

TEST(OddNames, TemporaryNameKeepsWithinTheLimitAndWholeCharacters) {
    const std::string suffix = "0123456789ab";
    EXPECT_EQ(TemporaryName("out.wav", suffix), ".out.wav.0123456789ab.part");
    // 236 bytes of name fit exactly; one more byte and the name is cut.
    EXPECT_EQ(TemporaryName(std::string(236, 'n'), suffix).size(), 255u);
    EXPECT_EQ(TemporaryName(std::string(237, 'n'), suffix).size(), 255u);
    // A two-byte character across the cut goes whole.
    const std::string cut = TemporaryName(std::string(235, 'y') + "\xc3\xa9", suffix);
    EXPECT_EQ(cut, "." + std::string(235, 'y') + "." + suffix + ".part");
}

// With keepOlderOnFailure (the command-line tool), any failed step ends the mix: it is reported,
// nothing is committed and the older output stays.
TEST(KeepOlderOnFailure, AnyFailedStepKeepsTheOlderOutput) {
    TempFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(5000, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(3000, 2)));
    const Bytes older(555, 0x66);
    const std::string merged = folder.write("out.wav", older);
    struct Case {
        std::string name;
        std::string first;
        std::string second;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"the first input is missing", folder.file("missing.wav"), second, "120 not-written"},
        {"the second input is missing", first, folder.file("missing.wav"), "122 not-written"},
        {"both are missing", folder.file("x.wav"), folder.file("y.wav"), "114 not-written"},
        {"the second is a folder", first, folder.path().string(), "122 not-written"},
        {"the second is a device", first, "/dev/zero", "122 not-written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixRecorder told;
        MixOptions options;
        options.keepOlderOnFailure = true;
        MixResult result = MergeWaveSources(*MixSource::Open(c.first), *MixSource::Open(c.second),
                                            merged, told.events(), options);
        EXPECT_EQ(Outcome(told, result), c.outcome);
        EXPECT_EQ(ReadAll(merged), older);
        EXPECT_FALSE(HasTemporaryFile(folder.path()));
        EXPECT_TRUE(told.progress.empty());
    }
}

}  // namespace
}  // namespace tessaloom
