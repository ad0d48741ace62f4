#pragma once

#include "tlv_sdk/src/client/core/media/AdaptationProfile.h"
#include "tlv_sdk/src/client/core/media/CpuUsage.h"

#include <memory>
#include <mutex>

namespace tlv::media::video {

// Two cautious answers about the machine's load for the video side: overloaded only when
// even mean - one standard deviation reaches the profile's overload limit, headroom only
// when even mean + one standard deviation stays below its headroom limit.
class CpuAdaptation {
public:
    static std::shared_ptr<CpuAdaptation> create(std::shared_ptr<CpuUsage> cpuUsage);

    void setAdaptationProfile(std::shared_ptr<AdaptationProfile> profile);
    // Both answer false while no profile is set.
    bool isCpuOverloaded();
    bool hasCpuHeadroom();

private:
    explicit CpuAdaptation(std::shared_ptr<CpuUsage> cpuUsage);

    const std::shared_ptr<CpuUsage> cpuUsage_;
    std::shared_ptr<AdaptationProfile> profile_;
    std::mutex mutex_;  // guards profile_; never held while the monitor's lock is taken
};

}  // namespace tlv::media::video
