#pragma once

#include "tlv_sdk/src/common/CpuInfo.h"

#include <istream>

namespace tlv::utils {

// Reads the processor through CPUID and the clock from the kernel's cpuinfo table.
class CpuInfoLinux : public CpuInfo {
public:
    // Throws CpuInfo::Error when the cpuinfo table cannot be read.
    explicit CpuInfoLinux(const std::string& cpuinfoPath = "/proc/cpuinfo");
};

// The "cpu MHz" of the first processor in a cpuinfo table, rounded down; 0 when absent.
int parseCpuClockMhz(std::istream& cpuinfo);

}  // namespace tlv::utils
