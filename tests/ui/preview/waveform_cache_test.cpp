// The preview's waveform cache: what it keeps per file and version, and what goes when it is
// full.
#include "ui/preview/waveform_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tessaloom::ui {
namespace {

FileVersion Version(std::uint64_t sizeBytes) {
    return {true, sizeBytes, 1'700'000'000'000'000'000};
}

std::shared_ptr<const Waveform> Wave() {
    return std::make_shared<const Waveform>();
}

TEST(WaveformCache, KeepsOneVersionOfAFile) {
    WaveformCache cache(4);
    const auto first = Wave();
    cache.keep("a.wav", Version(100), first);
    EXPECT_EQ(cache.find("a.wav", Version(100)), first);
    EXPECT_EQ(cache.find("a.wav", Version(200)), nullptr);
    EXPECT_EQ(cache.find("b.wav", Version(100)), nullptr);

    // The file written anew: its new waveform replaces the old one.
    const auto second = Wave();
    cache.keep("a.wav", Version(200), second);
    EXPECT_EQ(cache.find("a.wav", Version(200)), second);
    EXPECT_EQ(cache.find("a.wav", Version(100)), nullptr);
}

TEST(WaveformCache, PastItsCapacityTheOneKeptLongestAgoGoes) {
    WaveformCache cache(3);
    for (const char* path : {"a.wav", "b.wav", "c.wav"}) {
        cache.keep(path, Version(1), Wave());
    }
    // b kept again, as another version: it is now the newest and still takes one place.
    cache.keep("b.wav", Version(2), Wave());
    cache.keep("d.wav", Version(1), Wave());
    EXPECT_EQ(cache.find("a.wav", Version(1)), nullptr);
    EXPECT_NE(cache.find("c.wav", Version(1)), nullptr);
    EXPECT_NE(cache.find("b.wav", Version(2)), nullptr);
    EXPECT_NE(cache.find("d.wav", Version(1)), nullptr);

    cache.keep("e.wav", Version(1), Wave());
    EXPECT_EQ(cache.find("c.wav", Version(1)), nullptr);
    EXPECT_NE(cache.find("b.wav", Version(2)), nullptr);
    EXPECT_NE(cache.find("d.wav", Version(1)), nullptr);
    EXPECT_NE(cache.find("e.wav", Version(1)), nullptr);
}

}  // namespace
}  // namespace tessaloom::ui
