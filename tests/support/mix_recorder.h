// What MergeWave told its caller: every failure, message and progress value, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "engine/merge_wave.h"

namespace tessaloom::testing {

struct MixRecorder {
    std::vector<StepFailure> failures;
    std::vector<std::string> messages;
    std::vector<int> progress;

    MixEvents events() {
        MixEvents events;
        events.failure = [this](const StepFailure& f) { failures.push_back(f); };
        events.message = [this](std::string_view m) { messages.emplace_back(m); };
        events.progress = [this](int percent) { progress.push_back(percent); };
        return events;
    }
    std::vector<int> lines() const {
        std::vector<int> result;
        for (const auto& f : failures) {
            result.push_back(f.line);
        }
        return result;
    }
};

// The failing lines and the outcome of a mix, as text: "124 not-written".
inline std::string Outcome(const MixRecorder& told, const MixResult& result) {
    std::string text;
    for (int line : told.lines()) {
        text += std::to_string(line) + " ";
    }
    return text + (result.written ? "written" : "not-written");
}

// Runs `mix` in a child process whose files may not grow past `limitBytes`, as on a full disk,
// and returns its Outcome.
inline std::string OutcomeUnderFileSizeLimit(std::uint64_t limitBytes,
                                             const std::function<MixResult(MixEvents&)>& mix) {
    return TextUnderFileSizeLimit(limitBytes, [&] {
        MixRecorder told;
        MixEvents events = told.events();
        const MixResult result = mix(events);
        return Outcome(told, result);
    });
}

}  // namespace tessaloom::testing
