#pragma once

#include "tlv_sdk/src/client/core/media/QualityIssueType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tlv::media {

// CPU load of the engine's process and of the whole machine, sampled on a thread of its own.
// Values are percent of all cores together (variance in squared percent), truncated to
// integers; the latest-sample getters give -1 before the first sample.
class CpuUsage {
public:
    using QualityIssueCallback = std::function<void(bool isActive, QualityIssueType issueType, const std::string& message)>;
    using HighLoadCallback = std::function<void(bool isHigh)>;

    // A monitor sampling the platform every two seconds.
    static std::shared_ptr<CpuUsage> create();

    virtual ~CpuUsage() = default;
    // Callbacks run on the sampling thread with the monitor locked: they must not call back.
    virtual void setQualityIssueCallback(QualityIssueCallback callback) = 0;
    virtual void setHighLoadCallback(HighLoadCallback callback) = 0;
    virtual std::int32_t getNumberOfCores() = 0;
    virtual std::int32_t getProcessCpu() = 0;
    virtual std::int32_t getTotalCpu() = 0;
    virtual std::int32_t getProcessCpuMean() = 0;
    virtual std::int32_t getTotalCpuMean() = 0;
    virtual std::int32_t getProcessCpuVariance() = 0;
    virtual std::int32_t getTotalCpuVariance() = 0;
    virtual std::int32_t getProcessCpuMin() = 0;
    virtual std::int32_t getTotalCpuMin() = 0;
    virtual std::int32_t getProcessCpuMax() = 0;
    virtual std::int32_t getTotalCpuMax() = 0;
};

}  // namespace tlv::media
