/*
 * Creates a private temporary folder through mkdtemp, names and writes files inside it, and lists
 * its contents in sorted order. The destructor removes the folder and everything in it.
 */
#include "temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace tessaloom::testing {

namespace stdfs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (stdfs::temp_directory_path() / "tessaloom-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) {
        throw stdfs::filesystem_error("cannot make a temporary folder", pattern,
                                      std::error_code(errno, std::generic_category()));
    }
    path_ = text.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The owner's rights are restored first so that a folder a test made read-only can still be
    // emptied. Errors are ignored so the destructor never throws.
    stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ignored);
    stdfs::remove_all(path_, ignored);
}

std::string TempFolder::file(std::string_view name) const {
    return (path_ / name).string();
}

std::string TempFolder::write(std::string_view name, const Bytes& bytes) const {
    std::string target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::vector<std::string> TempFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator yields entries in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTemporaryFile(const stdfs::path& folder) {
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        if (entry.path().extension() == ".part") {
            return true;
        }
    }
    return false;
}

}  // namespace tessaloom::testing
