#include "engine/sound_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tessaloom {

const SoundLibraries& Libs() {
    return *LoadSoundLibraries();
}

namespace {

sf_count_t VirtualLength(void* data) {
    return static_cast<sf_count_t>(static_cast<VirtualInput*>(data)->file->size());
}

// libsndfile's seek: moves `position` by `whence` and `offset` in a file of `size` bytes; -1
// (and no move) for a position before the start.
sf_count_t Seek(sf_count_t& position, sf_count_t size, sf_count_t offset, int whence) {
    const sf_count_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? size : 0;
    if (base + offset < 0) {
        return -1;
    }
    position = base + offset;
    return position;
}

sf_count_t VirtualSeek(sf_count_t offset, int whence, void* data) {
    auto* input = static_cast<VirtualInput*>(data);
    return Seek(input->position, static_cast<sf_count_t>(input->file->size()), offset, whence);
}

// Serves a read at the input's position from its window, read anew where the read lies outside
// it. False where the read is left to a read of its own: no window, a read larger than half of
// it, or a window that could not be read whole (a failed read, a file cut short), so that every
// failure is met by the read it concerns.
bool ReadThroughWindow(VirtualInput& input, std::span<std::byte> buffer) {
    const auto at = static_cast<std::uint64_t>(input.position);
    if (buffer.size() > input.window.size() / 2) {
        return false;
    }
    if (at < input.windowStart || at + buffer.size() > input.windowStart + input.windowBytes) {
        const auto bytes = static_cast<std::size_t>(
            std::min<std::uint64_t>(input.window.size(), input.file->size() - at));
        std::size_t filled = 0;
        input.windowBytes = 0;
        if (input.file->readAt(at, input.window.first(bytes), &filled) || filled < bytes) {
            return false;
        }
        input.windowStart = at;
        input.windowBytes = bytes;
    }
    std::memcpy(buffer.data(), input.window.data() + (at - input.windowStart), buffer.size());
    return true;
}

sf_count_t VirtualRead(void* destination, sf_count_t count, void* data) {
    auto* input = static_cast<VirtualInput*>(data);
    const auto size = static_cast<sf_count_t>(input->file->size());
    if (count <= 0 || input->position >= size) {
        return 0;
    }
    const sf_count_t wanted = std::min(count, size - input->position);
    auto buffer = std::span(static_cast<std::byte*>(destination), static_cast<std::size_t>(wanted));
    if (ReadThroughWindow(*input, buffer)) {
        input->position += wanted;
        return wanted;
    }
    std::size_t filled = 0;
    if (auto error =
            input->file->readAt(static_cast<std::uint64_t>(input->position), buffer, &filled)) {
        if (!input->error) {
            input->error = error;
        }
        if (!input->opened) {
            return 0;
        }
        // The bytes not read are zeros (readAt leaves them so).
        input->position += wanted;
        return wanted;
    }
    if (filled < buffer.size()) {
        input->shrank = true;  // read as silence from the cut on
    }
    input->position += wanted;
    return wanted;
}

sf_count_t VirtualWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t VirtualTell(void* data) {
    return static_cast<VirtualInput*>(data)->position;
}

SF_VIRTUAL_IO kVirtualInputIo = {VirtualLength, VirtualSeek, VirtualRead, VirtualWrite,
                                 VirtualTell};

sf_count_t OutputLength(void* data) {
    return static_cast<sf_count_t>(static_cast<VirtualOutput*>(data)->output->writtenBytes());
}

sf_count_t OutputSeek(sf_count_t offset, int whence, void* data) {
    auto* out = static_cast<VirtualOutput*>(data);
    return Seek(out->position, static_cast<sf_count_t>(out->output->writtenBytes()), offset,
                whence);
}

sf_count_t OutputRead(void*, sf_count_t, void*) {
    return 0;
}

sf_count_t OutputWrite(const void* source, sf_count_t count, void* data) {
    auto* out = static_cast<VirtualOutput*>(data);
    if (count <= 0 || out->error) {
        return 0;
    }
    auto bytes = std::span(static_cast<const std::byte*>(source), static_cast<std::size_t>(count));
    if (auto error = out->output->writeAt(static_cast<std::uint64_t>(out->position), bytes)) {
        out->error = error;
        return 0;
    }
    out->position += count;
    return count;
}

sf_count_t OutputTell(void* data) {
    return static_cast<VirtualOutput*>(data)->position;
}

}  // namespace

SF_VIRTUAL_IO kVirtualOutputIo = {OutputLength, OutputSeek, OutputRead, OutputWrite, OutputTell};

std::optional<std::string> SoundInput::openSound(const MixSource& source, bool checkLength) {
    sound.reset();
    file = &source;
    io = VirtualInput{};
    io.file = &source;
    info = SF_INFO{};
    sound.reset(Libs().sf_open_virtual(&kVirtualInputIo, SFM_READ, &info, &io));
    if (!sound) {
        return std::string(Libs().sf_strerror(nullptr));
    }
    io.opened = true;
    frame = 0;
    problem.clear();
    // Integer samples read as fractions of full scale; float samples as stored.
    Libs().sf_command(sound.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    if (checkLength && (info.frames < 0 || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ||
                        static_cast<std::uint64_t>(info.frames) / kMostFramesPerByte >=
                            std::max<std::uint64_t>(source.size(), 1))) {
        // A length the container does not vouch for: libsndfile's "unknown" (the largest count,
        // for an Ogg file cut short), its estimate for an MPEG stream (from the first frame's
        // bit rate and the file's size), or more than its bytes can hold. The frames are counted
        // by reading them, and the file is opened again to be read from its start.
        const std::uint64_t frames = countFrames();
        if (auto failure = openSound(source, false)) {
            return failure;
        }
        info.frames = static_cast<sf_count_t>(frames);
    }
    return std::nullopt;
}

std::uint64_t SoundInput::countFrames() {
    const std::size_t chunk =
        std::max<std::size_t>(1, 65536 / static_cast<std::size_t>(std::max(info.channels, 1)));
    std::vector<double> scratch(chunk * static_cast<std::size_t>(std::max(info.channels, 1)));
    std::uint64_t frames = 0;
    for (sf_count_t got; (got = Libs().sf_readf_double(sound.get(), scratch.data(),
                                                       static_cast<sf_count_t>(chunk))) > 0;) {
        frames += static_cast<std::uint64_t>(got);
    }
    return frames;
}

std::size_t SoundInput::read(double* destination, std::size_t frames) {
    const sf_count_t got =
        Libs().sf_readf_double(sound.get(), destination, static_cast<sf_count_t>(frames));
    const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
    frame += read;
    if (problem.empty()) {
        if (Libs().sf_error(sound.get()) != SF_ERR_NO_ERROR) {
            problem = Libs().sf_strerror(sound.get());
        } else if (read < frames && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG &&
                   info.frames >= 0 && frame < static_cast<std::uint64_t>(info.frames)) {
            // (An MPEG stream's length is libsndfile's estimate: ending before it is no fault.)
            problem = "the file ends at frame " + std::to_string(frame) + " of the " +
                      std::to_string(info.frames) + " its header declares";
        }
    }
    return read;
}

bool SoundInput::seek(std::uint64_t to) {
    if (Libs().sf_seek(sound.get(), static_cast<sf_count_t>(to), SEEK_SET) < 0) {
        return false;
    }
    frame = to;
    return true;
}

}  // namespace tessaloom
