/*
 * Holds what one mix shares across its steps: both sources, which one is the model whose bytes are
 * copied, the output, the reporter that counts failures, and the stop and progress callbacks. A
 * mix sets the model, refuses an output that is an input, creates the output, then copies and
 * writes. It ends in commit, or in end after a failure, and end discards the output and reports
 * the first write error once.
 */
#include "engine/mix_frame.h"

#include <algorithm>

#include "engine/mix_text.h"

namespace tessaloom {

MixFrame::MixFrame(const MixSource& first, const MixSource& second, const std::string& mergedFile,
                   const MixEvents& events, const MixOptions& options)
    : source_{&first, &second},
      mergedFile_(mergedFile),
      events_(events),
      options_(options),
      reporter_(events) {}

void MixFrame::setModel(int k) {
    model_ = k;
    // Copy and create failures are reported at the copy step of the model input.
    copyLine_ = k == 1 ? kLineCopySecond : kLineCopyFirst;
}

bool MixFrame::stopAsked() {
    // Once stop answers true, stopped_ stays set and stop is not asked again.
    if (events_.stop && events_.stop()) {
        stopped_ = true;
    }
    return stopped_;
}

void MixFrame::progress(int percent) {
    // Progress goes out only when the percent changes, so a loop that calls this per block reports
    // each value once.
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        if (events_.progress) {
            events_.progress(percent);
        }
    }
}

bool MixFrame::refuseOutputThatIsAnInput() {
    if (InputAtOutput(mergedFile_, source_, &output_)) {
        reporter_.report(copyLine_, mix_text::OutputIsAnInput(mergedFile_));
        return false;
    }
    return true;
}

std::error_code MixFrame::createOutput() {
    const std::error_code error = output_.create(mergedFile_);
    if (error) {
        reporter_.report(copyLine_,
                         mix_text::CannotCopyTo(error, source_[model_]->path(), mergedFile_));
    }
    return error;
}

void MixFrame::reportCannotCreate(const std::error_code& error) {
    reporter_.report(kLineOpenMerged,
                     mix_text::Describe(error, mix_text::kCannotCreate, mergedFile_));
}

bool MixFrame::copyModel(std::uint64_t from, std::uint64_t to, std::span<std::byte> buffer,
                         Placement placement) {
    const MixSource& model = *source_[model_];
    // A failed write ends the loop without a report here; the error waits in writeError_ for end.
    while (from < to && !writeFailed()) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        std::size_t filled = 0;
        if (auto error = model.readAt(from, buffer.first(count), &filled)) {
            reporter_.report(copyLine_,
                             mix_text::Describe(error, mix_text::kCannotCopy, model.path()));
            copyFailed_ = true;
            return false;
        }
        // An input that shrank since it was inspected is reported, and the copy goes on.
        if (filled < count) {
            reporter_.report(copyLine_, mix_text::BecameShorter(model.path()));
        }
        // SameOffset writes each block at its own offset in the output; otherwise blocks are
        // appended at the output's current position.
        const std::error_code error = placement == Placement::SameOffset
                                          ? output_.writeAt(from, buffer.first(count))
                                          : output_.write(buffer.first(count));
        if (error) {
            writeFailed(error);
        }
        from += count;
    }
    return !writeFailed();
}

void MixFrame::writeFailed(const std::error_code& error) {
    // Only the first write error is kept and reported.
    if (!writeError_) {
        writeError_ = error;
    }
}

MixResult MixFrame::commit() {
    if (copyFailed_) {
        return end();
    }
    // The byte count is taken before the output is finished; failures are filled in once saving
    // has succeeded.
    MixResult result{true, 0, false, output_.writtenBytes()};
    // A grouped result waits, closed, for its group's sync and rename; one written in place has
    // no rename to wait for.
    const bool grouped =
        !output_.inPlace() &&
        (options_.sync == OutputSync::kGrouped ||
         (options_.sync == OutputSync::kReplacedGrouped && output_.replacesFile()));
    // A grouped result is closed into result.finished for a later CommitFinished; any other is
    // synced and put in place now, as options_.sync asks.
    const std::error_code error =
        grouped ? output_.finish(result.finished.emplace()) : output_.commit(options_.sync);
    if (error) {
        reporter_.report(kLineCloseMerged,
                         mix_text::Describe(error, mix_text::kCannotSave, mergedFile_));
        return end();
    }
    result.failures = reporter_.count();
    return result;
}

MixResult MixFrame::end() {
    if (writeError_) {
        reporter_.report(kLineWriteBlock,
                         mix_text::Describe(writeError_, mix_text::kCannotWrite, mergedFile_));
    }
    // Every failed ending discards the output; the result carries the failure count and whether a
    // stop was asked.
    output_.discard();
    return {false, reporter_.count(), stopped_};
}

}  // namespace tessaloom
