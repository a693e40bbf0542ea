/*
 * Builds the MixSource values a mix reads. Open checks the name, opens the file, may read a small
 * file whole into memory, and inspects the header once. OpenAs, OpenWithReadFault and FromBytes
 * adjust or replace what Open gives. Every later read goes through readAt, which serves held bytes
 * and the open file alike and then lays any ReadFault over the result. InputAtOutput compares an
 * output with these sources by the identity of the opened file when one was recorded, and by path
 * otherwise.
 */
#include "engine/mix_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/mix_text.h"
#include "fs/failure.h"
#include "fs/path_helpers.h"

namespace tessaloom {

std::shared_ptr<const MixSource> MixSource::Open(const std::string& path,
                                                 const MessageSink& message,
                                                 std::uint64_t holdBytes) {
    auto source = std::make_shared<MixSource>();
    source->path_ = path;
    // A refused name is never opened: the source returns with no file and no identity, so isOpen()
    // is false and later comparisons fall back to its path.
    if (RefusedAsBadFileName(path)) {
        if (message) {
            message(kFileNotFoundMessage);
        }
        source->badName_ = true;
        source->openError_ = std::make_error_code(std::errc::invalid_argument);
        source->openProblem_ = mix_text::WildcardName(path);
        return source;
    }
    if (auto error = source->file_.open(path)) {
        source->openError_ = error;
        source->openProblem_ = mix_text::Describe(error, mix_text::kCannotOpen, path);
        return source;
    }
    source->identity_ = source->file_.identity();
    // A small file is read once, whole, and then mixed from memory.
    if (holdBytes > 0 && source->file_.size() <= holdBytes) {
        try {
            std::vector<std::byte> bytes(static_cast<std::size_t>(source->file_.size()));
            std::size_t filled = 0;
            if (!source->file_.readAt(0, bytes, &filled) && filled == bytes.size()) {
                source->heldBytes_ = std::move(bytes);
                source->held_ = true;
                source->file_.close();
            }
        } catch (const std::bad_alloc&) {
            // Read from the file instead.
        }
    }
    if (source->held_) {
        source->info_ = InspectWave(MemoryBytes(source->heldBytes_));
    } else {
        source->info_ = InspectWave(source->file_);
    }
    source->headerFailed_ = !source->info_.opened;
    return source;
}

std::shared_ptr<const MixSource> MixSource::FromBytes(const std::string& name,
                                                      std::vector<std::byte> bytes) {
    auto source = std::make_shared<MixSource>();
    source->path_ = name;
    source->heldBytes_ = std::move(bytes);
    source->held_ = true;
    source->info_ = InspectWave(MemoryBytes(source->heldBytes_));
    source->headerFailed_ = !source->info_.opened;
    return source;
}

std::shared_ptr<const MixSource> MixSource::OpenAs(const std::string& path,
                                                   const std::string& name) {
    // Open runs with no message sink and holdBytes 0, so this source is never held. When the file
    // did not open, its problem is described again through Describe so that it names `name`.
    auto source = std::const_pointer_cast<MixSource>(Open(path));
    source->path_ = name;
    if (!source->isOpen()) {
        source->openProblem_ = mix_text::Describe(source->openError_, mix_text::kCannotOpen, name);
    }
    return source;
}

std::shared_ptr<const MixSource> MixSource::OpenWithReadFault(const std::string& path,
                                                              const ReadFault& fault) {
    auto source = std::const_pointer_cast<MixSource>(Open(path));
    source->fault_ = fault;
    return source;
}

std::error_code MixSource::readAt(std::uint64_t offset, std::span<std::byte> buffer,
                                  std::size_t* filled) const {
    std::size_t got = 0;
    std::error_code error = held_ ? MemoryBytes(heldBytes_).readAt(offset, buffer, &got)
                                  : file_.readAt(offset, buffer, &got);
    // The fault applies only when the real read succeeded. With from = 1000 and cut, a 256-byte
    // read at 900 keeps at most 100 bytes, zeroes the other 156 and returns no error. With from =
    // 1000, to = 2000 and no cut, the same read at 1500 gets 0 bytes, a zeroed buffer and
    // fault.error. A read at 2000 is left untouched.
    if (fault_ && !error && offset + buffer.size() > fault_->from &&
        (fault_->cut || offset < fault_->to)) {
        // The bytes before the fault are read; from it on, missing (cut) or not read (failed).
        const auto before =
            static_cast<std::size_t>(fault_->from > offset ? fault_->from - offset : 0);
        got = std::min(got, before);
        if (!fault_->cut) {
            error = fault_->error;
        }
        std::memset(buffer.data() + got, 0, buffer.size() - got);
    }
    if (filled) {
        *filled = got;
    }
    return error;
}

std::optional<std::size_t> InputAtOutput(const std::string& output,
                                         std::span<const MixSource* const> sources,
                                         ReplacingOutput* look) {
    ReplacingOutput ownLook;
    // The output is looked at once, into the caller's ReplacingOutput or a local one. An output
    // that yields no id matches no source that has an identity.
    const std::optional<FileId> outputId = (look ? look : &ownLook)->lookAt(output);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const MixSource& source = *sources[k];
        if (source.identity() ? outputId == source.identity() : SameFile(output, source.path())) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> InputAtOutput(const std::string& output,
                                         std::span<const std::string> inputs) {
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (SameFile(output, inputs[k])) {
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace tessaloom
