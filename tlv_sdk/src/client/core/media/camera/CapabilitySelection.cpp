/*
 * Ranks the modes a camera offers and tries them on the device until it takes one; the interval
 * helpers turn frame intervals into whole rates. The request is relaxed step by step, so tryApply
 * can see the same capability again after refusing it at a higher rate.
 */
#include "tlv_sdk/src/client/core/media/camera/CapabilitySelection.h"

#include "tlv_sdk/src/common/Log.h"

#include <algorithm>
#include <tuple>

namespace tlv::media {
namespace {

constexpr long long kHundredNanosPerSecond = 10'000'000;
constexpr long long kFastestInterval = 333'333;  // 30 fps

auto sortKey(const CaptureCapability& capability) {
    return std::make_tuple(capability.width, capability.height, capability.maxFps);
}

// Neither side may be larger and at least one must be smaller: for 640x480, 640x360 passes but
// 320x600 does not.
bool isSmaller(const CaptureCapability& capability, const CaptureMode& mode) {
    return (capability.width < mode.width && capability.height <= mode.height) ||
           (capability.width <= mode.width && capability.height < mode.height);
}

}  // namespace

int maxFpsOfInterval(long long minInterval100ns) {
    // An interval of 400'000 gives 25 fps; 166'666 is raised to 333'333 and gives 30. The lower
    // bound also keeps zero out of the division.
    return static_cast<int>(kHundredNanosPerSecond / std::max(minInterval100ns, kFastestInterval));
}

int minFpsOfInterval(long long maxInterval100ns) {
    // An interval of 666'666 gives 15 fps, and 20'000'000 is cut to one second, so 1 fps.
    return static_cast<int>(kHundredNanosPerSecond / std::clamp(maxInterval100ns, 1LL, kHundredNanosPerSecond));
}

std::optional<CaptureMode> selectCaptureMode(std::vector<CaptureCapability> capabilities, CaptureMode requested,
                                             const std::function<bool(const CaptureCapability&)>& tryApply) {
    std::stable_sort(capabilities.begin(), capabilities.end(),
                     [](const auto& a, const auto& b) { return sortKey(a) < sortKey(b); });
    // Largest first; among equal keys the mode the device lists later comes first.
    std::reverse(capabilities.begin(), capabilities.end());

    CaptureMode mode = requested;
    // Captures mode by reference, so each later call uses the rate lowered in between.
    auto tryEach = [&](bool smaller) -> std::optional<CaptureMode> {
        for (const auto& capability : capabilities) {
            const bool sizeFits = smaller ? isSmaller(capability, mode)
                                          : capability.width == mode.width && capability.height == mode.height;
            if (sizeFits && capability.maxFps >= mode.frameRate && tryApply(capability)) {
                // The rate returned is the capability's own: a request for 20 fps met by a 30 fps
                // mode settles on 30.
                return CaptureMode{capability.width, capability.height, capability.maxFps};
            }
        }
        return std::nullopt;
    };

    if (auto exact = tryEach(false)) {
        return exact;
    }
    if (mode.frameRate > 15) {
        mode.frameRate = 15;
        if (auto exact = tryEach(false)) {
            return exact;
        }
    }
    // Size gives way before rate drops below 15: asked for 1280x720 at 30, a device with 1280x720
    // at 10 and 640x480 at 30 is tried at 640x480.
    if (auto smaller = tryEach(true)) {
        return smaller;
    }
    TLV_LOG_WARN("reducing resolution to 5fps");
    mode.frameRate = 5;
    if (auto exact = tryEach(false)) {
        return exact;
    }
    return tryEach(true);
}

}  // namespace tlv::media
