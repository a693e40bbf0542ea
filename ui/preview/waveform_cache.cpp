/*
 * Keeps recent waveforms newest first behind one mutex for the reader threads. A lookup needs both
 * the path and the version to match, and it leaves the order as it is.
 */
#include "ui/preview/waveform_cache.h"

namespace tessaloom::ui {
namespace {

// Waveforms kept per file version.
constexpr std::size_t kCachedWaveforms = 12;

}  // namespace

std::shared_ptr<const Waveform> WaveformCache::find(const std::string& path,
                                                    const FileVersion& version) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.path == path && entry.version == version) {
            return entry.wave;
        }
    }
    return nullptr;
}

void WaveformCache::keep(const std::string& path, const FileVersion& version,
                         std::shared_ptr<const Waveform> wave) {
    std::lock_guard lock(mutex_);
    // Dropping the path's entries first keeps one per file, so the size passes the capacity by one
    // at most and a single pop is enough.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
    entries_.push_front({path, version, std::move(wave)});
    if (entries_.size() > capacity_) {
        entries_.pop_back();
    }
}

WaveformCache& PreviewWaveforms() {
    static WaveformCache cache(kCachedWaveforms);
    return cache;
}

}  // namespace tessaloom::ui
