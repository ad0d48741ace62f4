#pragma once

#include <cstdint>

namespace tlv::media {

// The platform's CPU time counters: sample() takes a new reading, the getters give the
// shares between the last two readings in percent of all cores.
class CpuUsagePlatform {
public:
    virtual ~CpuUsagePlatform() = default;
    virtual std::int32_t getNumberOfCores() = 0;
    virtual std::int32_t getProcessCpu() = 0;
    virtual std::int32_t getTotalCpu() = 0;
    virtual void sample() = 0;
};

}  // namespace tlv::media
