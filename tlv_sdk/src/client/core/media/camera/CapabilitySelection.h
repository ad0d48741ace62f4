#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

namespace tlv::media {

// The mode a camera settles on: the capability's size and its highest rate.
struct CaptureMode {
    int width = 0;
    int height = 0;
    int frameRate = 0;
};

// Chooses the capture mode for a request of width x height at frameRate among the device's
// capabilities: the exact size at the rate, at 15 fps, a smaller size, then the same at
// 5 fps. `tryApply` sets the device to a candidate and tells whether it took it; the first
// one taken wins. Nothing when no candidate was taken.
std::optional<CaptureMode> selectCaptureMode(std::vector<CaptureCapability> capabilities, CaptureMode requested,
                                             const std::function<bool(const CaptureCapability&)>& tryApply);

// The fastest rate of a frame interval range given in 100-nanosecond units, at most 30 fps;
// and the slowest, at least 1 fps.
int maxFpsOfInterval(long long minInterval100ns);
int minFpsOfInterval(long long maxInterval100ns);

}  // namespace tlv::media
