#pragma once

#include "tlv_sdk/src/client/core/media/CpuUsage.h"

#include <cstdint>

namespace tlv::test {

// A CPU monitor standing still: the machine at a given mean load and variance, the process
// at a load of its own, on four cores.
class FixedCpuLoad : public media::CpuUsage {
public:
    FixedCpuLoad(std::int32_t totalMean, std::int32_t totalVariance, std::int32_t process = 0)
        : total_(totalMean), variance_(totalVariance), process_(process) {}

    void setQualityIssueCallback(QualityIssueCallback) override {}
    void setHighLoadCallback(HighLoadCallback) override {}
    std::int32_t getNumberOfCores() override { return 4; }
    std::int32_t getProcessCpu() override { return process_; }
    std::int32_t getTotalCpu() override { return total_; }
    std::int32_t getProcessCpuMean() override { return process_; }
    std::int32_t getTotalCpuMean() override { return total_; }
    std::int32_t getProcessCpuVariance() override { return 0; }
    std::int32_t getTotalCpuVariance() override { return variance_; }
    std::int32_t getProcessCpuMin() override { return process_; }
    std::int32_t getTotalCpuMin() override { return total_; }
    std::int32_t getProcessCpuMax() override { return process_; }
    std::int32_t getTotalCpuMax() override { return total_; }

private:
    const std::int32_t total_;
    const std::int32_t variance_;
    const std::int32_t process_;
};

}  // namespace tlv::test
