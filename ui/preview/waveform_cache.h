// The waveforms the preview has read, kept per file and version (size and modification time),
// so that showing an unchanged file again costs nothing. Shared by the threads that read them.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/waveform.h"

namespace tessaloom::ui {

// At most `capacity` waveforms, one per file: keeping a file's waveform drops the one of any
// other version of it, and past the capacity the one kept longest ago goes.
class WaveformCache {
  public:
    explicit WaveformCache(std::size_t capacity) : capacity_(capacity) {}

    // The waveform kept for `path` at `version`, or null.
    std::shared_ptr<const Waveform> find(const std::string& path, const FileVersion& version) const;
    void keep(const std::string& path, const FileVersion& version,
              std::shared_ptr<const Waveform> wave);

  private:
    struct Entry {
        std::string path;
        FileVersion version;
        std::shared_ptr<const Waveform> wave;
    };
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;  // the one kept last first
};

// The program's waveforms, shared by every preview window it opens.
WaveformCache& PreviewWaveforms();

}  // namespace tessaloom::ui
