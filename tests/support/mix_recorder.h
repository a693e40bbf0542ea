// What MergeWave told its caller: every failure, message and progress value, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/merge_wave.h"

namespace tessaloom::testing {

struct MixRecorder {
    std::vector<StepFailure> failures;
    std::vector<std::string> messages;
    std::vector<int> progress;

    // Each callback captures this, so the recorder must outlive every use of the returned events
    // and stay in place meanwhile.
    MixEvents events() {
        MixEvents events;
        events.failure = [this](const StepFailure& f) { failures.push_back(f); };
        events.message = [this](std::string_view m) { messages.emplace_back(m); };
        events.progress = [this](int percent) { progress.push_back(percent); };
        return events;
    }
    // The line of each recorded failure, in the order reported; empty when nothing failed.
    std::vector<int> lines() const {
        std::vector<int> result;
        for (const auto& f : failures) {
            result.push_back(f.line);
        }
        return result;
    }
};

}  // namespace tessaloom::testing
