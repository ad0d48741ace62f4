#pragma once

#include "tlv_sdk/src/client/core/media/CpuUsage.h"
#include "tlv_sdk/src/client/core/media/SampleWindow.h"

#include <cstdint>
#include <mutex>

namespace tlv::media {

// Windows of the last 7 process and total load samples, and the two signals drawn from the
// total mean: a quality issue while the machine stays very busy (raised after 10 checks at
// 95 % or more, ended when as many checks below 90 % have counted it back to 0), and a
// high-load flag (on after 5 checks at 60 % or more, off after as many below 40 %). Checks
// start once the total window holds 6 samples. Thread-safe; the callbacks run under its lock.
class CpuLoadStatistics {
public:
    static constexpr std::size_t kWindowSize = 7;

    void record(std::int32_t processPercent, std::int32_t totalPercent);

    void setQualityIssueCallback(CpuUsage::QualityIssueCallback callback);
    void setHighLoadCallback(CpuUsage::HighLoadCallback callback);

    // Truncated to integers; latest samples -1 before the first.
    std::int32_t processLatest() const;
    std::int32_t totalLatest() const;
    std::int32_t processMean() const;
    std::int32_t totalMean() const;
    std::int32_t processVariance() const;
    std::int32_t totalVariance() const;
    std::int32_t processMin() const;
    std::int32_t totalMin() const;
    std::int32_t processMax() const;
    std::int32_t totalMax() const;

private:
    using Statistic = float (SampleWindow::*)() const;
    std::int32_t read(const SampleWindow& window, Statistic statistic) const;
    void checkHighLoad();
    void checkBusy();

    mutable std::mutex mutex_;
    SampleWindow process_{kWindowSize};
    SampleWindow total_{kWindowSize};
    std::uint32_t highLoadCount_ = 0;
    bool highLoadReported_ = false;
    std::uint32_t busyCount_ = 0;
    bool busyReported_ = false;
    CpuUsage::QualityIssueCallback qualityIssueCallback_;
    CpuUsage::HighLoadCallback highLoadCallback_;
};

}  // namespace tlv::media
