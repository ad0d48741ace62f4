/*
 * Compares the mean CPU load, moved by one standard deviation, with the limits of the current
 * profile. The load is read before the lock is taken, and the lock covers only the profile, which
 * can be replaced at any time.
 */
#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"

#include <cmath>

namespace tlv::media::video {

std::shared_ptr<CpuAdaptation> CpuAdaptation::create(std::shared_ptr<CpuUsage> cpuUsage) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<CpuAdaptation>(new CpuAdaptation(std::move(cpuUsage)));
}

CpuAdaptation::CpuAdaptation(std::shared_ptr<CpuUsage> cpuUsage) : cpuUsage_(std::move(cpuUsage)) {}

void CpuAdaptation::setAdaptationProfile(std::shared_ptr<AdaptationProfile> profile) {
    std::unique_lock<std::mutex> lock(mutex_);
    profile_.swap(profile);
    lock.unlock();
    // The old profile is released here, outside the lock.
}

// A mean of 90 with variance 25 gives 85, which is overloaded for limits up to 85.
bool CpuAdaptation::isCpuOverloaded() {
    const std::int32_t mean = cpuUsage_->getTotalCpuMean();
    const double deviation = std::sqrt(static_cast<double>(cpuUsage_->getTotalCpuVariance()));
    const auto low = static_cast<std::int32_t>(mean - deviation);
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_ && low >= profile_->cpuOverloadLimit;
}

// A mean of 50 with variance 100 gives 60, which is no headroom at a limit of 60.
bool CpuAdaptation::hasCpuHeadroom() {
    const double deviation = std::sqrt(static_cast<double>(cpuUsage_->getTotalCpuVariance()));
    const std::int32_t mean = cpuUsage_->getTotalCpuMean();
    const auto high = static_cast<std::int32_t>(mean + deviation);
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_ && high < profile_->cpuHeadroomLimit;
}

}  // namespace tlv::media::video
