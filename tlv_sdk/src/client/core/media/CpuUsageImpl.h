/*
 * Puts the platform's counters, the statistics and a sampling thread behind one interface. The
 * thread writes each sample into the statistics and the load getters read from there, so calling
 * them takes no new reading. Only the number of cores comes straight from the platform.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/CpuLoadStatistics.h"
#include "tlv_sdk/src/client/core/media/CpuUsage.h"
#include "tlv_sdk/src/client/core/media/CpuUsagePlatform.h"

#include <boost/thread/thread.hpp>

#include <chrono>
#include <memory>

namespace tlv::media {

// Samples the platform every period on its own thread, from construction to destruction.
class CpuUsageImpl : public CpuUsage {
public:
    static constexpr std::chrono::milliseconds kSamplePeriod{2000};

    // The platform must not be null, because the thread started here uses it right away.
    CpuUsageImpl(std::shared_ptr<CpuUsagePlatform> platform, std::chrono::milliseconds period = kSamplePeriod);
    ~CpuUsageImpl() override;

    void setQualityIssueCallback(QualityIssueCallback callback) override;
    void setHighLoadCallback(HighLoadCallback callback) override;
    // Runs on the caller's thread without a lock, possibly while the sampling thread is inside
    // sample().
    std::int32_t getNumberOfCores() override;
    // Each getter locks separately, so a mean and a maximum fetched one after the other may belong
    // to different samples.
    std::int32_t getProcessCpu() override { return statistics_.processLatest(); }
    std::int32_t getTotalCpu() override { return statistics_.totalLatest(); }
    std::int32_t getProcessCpuMean() override { return statistics_.processMean(); }
    std::int32_t getTotalCpuMean() override { return statistics_.totalMean(); }
    std::int32_t getProcessCpuVariance() override { return statistics_.processVariance(); }
    std::int32_t getTotalCpuVariance() override { return statistics_.totalVariance(); }
    std::int32_t getProcessCpuMin() override { return statistics_.processMin(); }
    std::int32_t getTotalCpuMin() override { return statistics_.totalMin(); }
    std::int32_t getProcessCpuMax() override { return statistics_.processMax(); }
    std::int32_t getTotalCpuMax() override { return statistics_.totalMax(); }

private:
    void sampleLoop();

    const std::shared_ptr<CpuUsagePlatform> platform_;
    const std::chrono::milliseconds period_;
    CpuLoadStatistics statistics_;
    boost::thread thread_;  // last: started when everything it uses exists
};

}  // namespace tlv::media
