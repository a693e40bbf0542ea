// Temporary folders for the tests and the files in them, read and written as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

using Bytes = std::vector<std::uint8_t>;

// A new folder under the system's temporary folder that only its owner may use, removed with
// everything in it (also what a test made read-only) at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` in the folder.
    std::string file(std::string_view name) const;
    // Writes `bytes` as `name` in the folder, replacing what was there; returns its path.
    std::string write(std::string_view name, const Bytes& bytes) const;
    // Names of everything in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// The bytes of a file; none when it cannot be read. (Inline: the fuzz targets read with it too.)
inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether `folder` holds a temporary result: the ".part" file a mix writes before it renames it.
bool HasTemporaryFile(const std::filesystem::path& folder);

}  // namespace tessaloom::testing
