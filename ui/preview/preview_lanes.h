// The three lanes of the preview window: the two inputs and their mix.
#pragma once

namespace tessaloom::ui {
enum class PreviewLane { First, Second, Mix };
inline constexpr int kLaneCount = 3;
inline int LaneIndex(PreviewLane lane) {
    return static_cast<int>(lane);
}
}  // namespace tessaloom::ui
