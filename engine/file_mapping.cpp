/*
 * Maps a whole open input file read-only into memory and lets the reader give back the pages it
 * has passed; on Windows, map always answers false, so callers must read another way. Each map
 * first drops any earlier mapping. releaseBefore keeps how far pages were already released, so
 * each madvise covers only new whole pages.
 */
#include "engine/file_mapping.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessaloom {

FileMapping::~FileMapping() {
    unmap();
}

bool FileMapping::map(const InputFile& file) {
    unmap();
#ifndef _WIN32
    const std::uint64_t size = file.size();
    // mmap refuses a length of 0, and a size beyond SIZE_MAX would not fit the size_t length on a
    // 32-bit build.
    if (!file.isOpen() || size == 0 || size > SIZE_MAX) {
        return false;
    }
    void* address = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED,
                           file.descriptor(), 0);
    if (address == MAP_FAILED) {
        return false;
    }
    ::madvise(address, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
    mapped_ = static_cast<const std::byte*>(address);
    mappedBytes_ = static_cast<std::size_t>(size);
    return true;
#else
    (void)file;
    return false;
#endif
}

void FileMapping::unmap() {
#ifndef _WIN32
    if (mapped_) {
        ::munmap(const_cast<std::byte*>(mapped_), mappedBytes_);
    }
#endif
    mapped_ = nullptr;
    mappedBytes_ = 0;
    releasedBytes_ = 0;
}

void FileMapping::releaseBefore(std::uint64_t offset) {
#ifndef _WIN32
    if (!mapped_) {
        return;
    }
    static const std::size_t pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(offset, mappedBytes_));
    // Rounds down to a page boundary: with 4096-byte pages and an offset of 10000, end becomes
    // 8192, so the partly read page stays resident.
    end -= end % pageBytes;
    if (end > releasedBytes_) {
        ::madvise(const_cast<std::byte*>(mapped_) + releasedBytes_, end - releasedBytes_,
                  MADV_DONTNEED);
        releasedBytes_ = end;
    }
#else
    (void)offset;
#endif
}

}  // namespace tessaloom
