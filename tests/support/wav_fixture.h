// Small WAV files built byte by byte inside the tests, and temporary folders to hold them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void Put32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}
inline void PutText(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

inline Bytes SamplesToBytes(const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    for (auto sample : samples) {
        Put16(bytes, static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

// Builds a RIFF/WAVE file chunk by chunk. The RIFF size is filled in by bytes().
class WavBuilder {
  public:
    WavBuilder() {
        PutText(bytes_, "RIFF");
        Put32(bytes_, 0);
        PutText(bytes_, "WAVE");
    }
    // A format chunk; `extraBytes` lengthens it past the 16 bytes of PCM.
    WavBuilder& format(std::uint16_t channels, std::uint32_t sampleRate,
                       std::uint16_t bitsPerSample, std::uint16_t formatCode = 1,
                       std::uint16_t extraBytes = 0, std::string_view id = "fmt ") {
        PutText(bytes_, id);
        Put32(bytes_, 16u + extraBytes);
        Put16(bytes_, formatCode);
        Put16(bytes_, channels);
        Put32(bytes_, sampleRate);
        std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
        Put32(bytes_, sampleRate * blockAlign);
        Put16(bytes_, blockAlign);
        Put16(bytes_, bitsPerSample);
        bytes_.insert(bytes_.end(), extraBytes, 0);
        return *this;
    }
    // Any chunk, padded to an even length as RIFF requires.
    WavBuilder& chunk(std::string_view id, const Bytes& body) {
        PutText(bytes_, id);
        Put32(bytes_, static_cast<std::uint32_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (body.size() % 2) {
            bytes_.push_back(0);
        }
        return *this;
    }
    // A data chunk whose size field may claim more (or less) than the body holds.
    WavBuilder& data(const Bytes& body, std::int64_t declaredBytes = -1,
                     std::string_view id = "data") {
        PutText(bytes_, id);
        Put32(bytes_, declaredBytes < 0 ? static_cast<std::uint32_t>(body.size())
                                        : static_cast<std::uint32_t>(declaredBytes));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (body.size() % 2 && declaredBytes < 0) {
            bytes_.push_back(0);
        }
        return *this;
    }
    WavBuilder& data(const std::vector<std::int16_t>& samples) {
        return data(SamplesToBytes(samples));
    }
    Bytes bytes() const {
        Bytes result = bytes_;
        std::uint32_t riffSize = static_cast<std::uint32_t>(result.size() - 8);
        for (int i = 0; i < 4; ++i) {
            result[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
        }
        return result;
    }

  private:
    Bytes bytes_;
};

// A canonical 44-byte-header PCM file.
inline Bytes CanonicalWav(const std::vector<std::int16_t>& samples, std::uint16_t channels = 1,
                          std::uint32_t sampleRate = 8000) {
    return WavBuilder().format(channels, sampleRate, 16).data(samples).bytes();
}

// Samples that differ from word to word, so that a misplaced word shows.
inline std::vector<std::int16_t> Ramp(std::size_t count, int seed = 1) {
    std::vector<std::int16_t> samples(count);
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u;
    for (auto& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::int16_t>(state >> 16);
    }
    return samples;
}

// A folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessaloom-test-XXXXXX").string();
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        path_ = ::mkdtemp(text.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

    std::string write(std::string_view name, const Bytes& bytes) const {
        std::string target = file(name);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return target;
    }
    // Names of everything in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path path_;
};

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tessaloom::testing
