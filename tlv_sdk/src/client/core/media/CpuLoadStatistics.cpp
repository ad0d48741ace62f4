/*
 * Turns load samples into two on/off signals that ignore short spikes and dips. Each sample enters
 * both windows, then the mean of the total window moves two counters: up at high load, down at low
 * load, unchanged in between. A signal goes on when its counter reaches the top and off when it is
 * back at 0. One mutex guards windows, counters and callbacks.
 */
#include "tlv_sdk/src/client/core/media/CpuLoadStatistics.h"

#include "tlv_sdk/src/common/Log.h"

namespace tlv::media {
namespace {

constexpr std::size_t kSamplesBeforeChecks = 5;  // checks start with the 6th total sample
constexpr float kHighLoadBegin = 95;
constexpr float kHighLoadEnd = 90;
constexpr std::uint32_t kHighLoadChecks = 10;
constexpr float kBusyBegin = 60;
constexpr float kBusyEnd = 40;
constexpr std::uint32_t kBusyChecks = 5;

}  // namespace

void CpuLoadStatistics::record(std::int32_t processPercent, std::int32_t totalPercent) {
    // Held while the callbacks run. The mutex is not recursive, so a callback that calls a getter
    // or setter of this object would block on its own lock.
    std::lock_guard<std::mutex> lock(mutex_);
    process_.add(static_cast<float>(processPercent));
    total_.add(static_cast<float>(totalPercent));
    if (total_.count() > kSamplesBeforeChecks) {
        checkHighLoad();
        checkBusy();
    }
}

void CpuLoadStatistics::checkHighLoad() {
    const float mean = total_.mean();
    if (mean >= kHighLoadBegin) {
        // At the cap the counter stops, and so does the warning that each check logs on the way
        // up.
        if (highLoadCount_ >= kHighLoadChecks) {
            return;
        }
        TLV_LOG_WARN("high total CPU usage: cur = " << total_.latest() << ", mean = " << mean << ", var = "
                                                    << total_.variance() << ", min = " << total_.min()
                                                    << ", max = " << total_.max());
        highLoadCount_ += 1;
        // The flag prevents a second report when the counter goes 10, 9, 10 without having been at
        // 0.
        if (highLoadCount_ == kHighLoadChecks && !highLoadReported_) {
            highLoadReported_ = true;
            if (qualityIssueCallback_) {
                qualityIssueCallback_(true, QualityIssueType::CpuLoad,
                                      "CPU load is very high. This could be caused by another program or by a low end CPU.");
            }
            TLV_LOG_WARN("Begin - high total CPU usage.");
        }
    } else if (mean < kHighLoadEnd && highLoadCount_ > 0) {
        // A mean from 90 up to just below 95 reaches neither branch and leaves the counter as it
        // is.
        highLoadCount_ -= 1;
        if (highLoadCount_ == 0 && highLoadReported_) {
            highLoadReported_ = false;
            if (qualityIssueCallback_) {
                qualityIssueCallback_(false, QualityIssueType::CpuLoad, "CPU load is in normal range again.");
            }
            TLV_LOG_WARN("End - high total CPU usage.");
        }
    }
}

// Works like checkHighLoad() with its own limits: after three checks at 60 the counter is 3, and a
// mean of 50 keeps it there.
void CpuLoadStatistics::checkBusy() {
    const float mean = total_.mean();
    if (mean >= kBusyBegin && busyCount_ < kBusyChecks) {
        busyCount_ += 1;
        if (busyCount_ == kBusyChecks && !busyReported_) {
            busyReported_ = true;
            if (highLoadCallback_) {
                highLoadCallback_(true);
            }
        }
    } else if (mean < kBusyEnd && busyCount_ > 0) {
        busyCount_ -= 1;
        // Without the flag, a counter that rose to 2 and fell back would report an end that had no
        // beginning.
        if (busyCount_ == 0 && busyReported_) {
            busyReported_ = false;
            if (highLoadCallback_) {
                highLoadCallback_(false);
            }
        }
    }
}

void CpuLoadStatistics::setQualityIssueCallback(CpuUsage::QualityIssueCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    qualityIssueCallback_ = std::move(callback);
}

void CpuLoadStatistics::setHighLoadCallback(CpuUsage::HighLoadCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    highLoadCallback_ = std::move(callback);
}

// The member pointer lets all getters share one lock and one truncation: a mean of 94.9 reads as
// 94, while the checks above compare the exact value.
std::int32_t CpuLoadStatistics::read(const SampleWindow& window, Statistic statistic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::int32_t>((window.*statistic)());
}

std::int32_t CpuLoadStatistics::processLatest() const { return read(process_, &SampleWindow::latest); }
std::int32_t CpuLoadStatistics::totalLatest() const { return read(total_, &SampleWindow::latest); }
std::int32_t CpuLoadStatistics::processMean() const { return read(process_, &SampleWindow::mean); }
std::int32_t CpuLoadStatistics::totalMean() const { return read(total_, &SampleWindow::mean); }
std::int32_t CpuLoadStatistics::processVariance() const { return read(process_, &SampleWindow::variance); }
std::int32_t CpuLoadStatistics::totalVariance() const { return read(total_, &SampleWindow::variance); }
std::int32_t CpuLoadStatistics::processMin() const { return read(process_, &SampleWindow::min); }
std::int32_t CpuLoadStatistics::totalMin() const { return read(total_, &SampleWindow::min); }
std::int32_t CpuLoadStatistics::processMax() const { return read(process_, &SampleWindow::max); }
std::int32_t CpuLoadStatistics::totalMax() const { return read(total_, &SampleWindow::max); }

}  // namespace tlv::media
