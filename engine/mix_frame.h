// The run frame every mix of two inputs runs in, whichever kernel computes the samples: the
// refusal of an output that is an input, the replacing output (created, then committed or
// discarded), the copy of the model input's bytes ahead of and after its samples (reporting an
// input that became shorter meanwhile), the questions whether to stop, the progress values and
// the report of failing steps, each step once. The kernels (engine/word_mix.cpp,
// engine/convert.cpp) order these steps as their step numbers say and fill in the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

#include "engine/byte_file.h"
#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "engine/step_reporter.h"

namespace tessaloom {

class MixFrame {
  public:
    MixFrame(const MixSource& first, const MixSource& second, const std::string& mergedFile,
             const MixEvents& events, const MixOptions& options);
    MixFrame(const MixFrame&) = delete;
    MixFrame& operator=(const MixFrame&) = delete;

    const MixSource& source(int k) const { return *source_[k]; }
    const std::string& mergedFile() const { return mergedFile_; }
    const MixEvents& events() const { return events_; }
    const MixOptions& options() const { return options_; }
    StepReporter& reporter() { return reporter_; }
    ReplacingOutput& output() { return output_; }

    // The input the output is modelled on: its bytes ahead of and after the samples are the
    // output's. Its copy is step 114 (the first input) or 118 (the second).
    void setModel(int k);
    int model() const { return model_; }
    int copyLine() const { return copyLine_; }

    // False when a failed step ends the mix here (MixOptions::keepOlderOnFailure).
    bool goOn() const { return !(options_.keepOlderOnFailure && reporter_.count() > 0); }

    // Asks MixEvents::stop; true when the mix is to be abandoned (and from then on stopped()).
    bool stopAsked();
    bool stopped() const { return stopped_; }

    // Tells MixEvents::progress `percent` unless it is the value told last.
    void progress(int percent);

    // Reports (at the copy step) and refuses an output that is one of the inputs, as
    // InputAtOutput decides it. False when refused.
    bool refuseOutputThatIsAnInput();

    // Creates the output. An output that cannot be made there, or that is refused for what it
    // is (a read-only file, a FIFO, a device), is reported at the copy step first: the copy of
    // the model cannot start. Returns the error, which the kernel reports at step 124 through
    // reportCannotCreate where its steps ask.
    std::error_code createOutput();
    void reportCannotCreate(const std::error_code& error);

    // Where copied bytes go: at the offset they have in the model (the word mix writes its
    // parts at their places), or after the bytes written so far (the converted mix writes in
    // order).
    enum class Placement { SameOffset, Appended };
    // Copies bytes [from, to) of the model to the output through `buffer`. A read that fails is
    // reported at the copy step and ends the copy (copyFailed(): nothing will be committed); a
    // read that comes short (the model became shorter since it was opened) is reported there
    // too and the missing bytes are written as zeros; a failed write ends the mix
    // (writeFailed()). True when the copy was neither cut off by a failed read nor by a failed
    // write.
    bool copyModel(std::uint64_t from, std::uint64_t to, std::span<std::byte> buffer,
                   Placement placement);
    // The copy cannot be made (the model is not open): nothing will be committed.
    void copyCannotStart() { copyFailed_ = true; }
    bool copyFailed() const { return copyFailed_; }

    // A write of the output failed: reported (once) as the mix ends.
    void writeFailed(const std::error_code& error);
    bool writeFailed() const { return static_cast<bool>(writeError_); }

    // Renames the complete output over MergedFile (step 150), synced as MixOptions::sync says
    // (with kGrouped: leaves it finished in MixResult::finished instead); ends as end() does
    // when a copy failed or the sync or the rename fails.
    MixResult commit();
    // Ends without committing: a failed write is reported, the temporary file goes, an older
    // output stays.
    MixResult end();

  private:
    const MixSource* source_[2];
    const std::string& mergedFile_;
    const MixEvents& events_;
    const MixOptions& options_;
    StepReporter reporter_;
    ReplacingOutput output_;
    int model_ = 0;
    int copyLine_ = kLineCopyFirst;
    int lastPercent_ = -1;
    bool stopped_ = false;
    bool copyFailed_ = false;
    std::error_code writeError_;
};

}  // namespace tessaloom
