// Reports each failing step of a mix once: a failure that recurs in every block would otherwise
// be reported thousands of times. Used by the word-by-word mix and the converted mix alike.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/mix_types.h"

namespace tessaloom {

class StepReporter {
  public:
    explicit StepReporter(const MixEvents& events) : events_(events) {}

    void report(int line, std::string description) {
        if (std::find(reported_.begin(), reported_.end(), line) != reported_.end()) {
            return;
        }
        reported_.push_back(line);
        if (events_.failure) {
            events_.failure(StepFailure{std::move(description), line});
        }
    }
    // The steps reported so far.
    int count() const { return static_cast<int>(reported_.size()); }

  private:
    const MixEvents& events_;
    std::vector<int> reported_;
};

}  // namespace tessaloom
