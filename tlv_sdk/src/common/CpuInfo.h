#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace tlv::utils {

// Description of the host processor, reported to the host application.
class CpuInfo {
public:
    // Raised when the description cannot be read.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~CpuInfo() = default;

    // Fills family, extfamily, model, extmodel and stepping from the EAX of CPUID leaf 1.
    void setSignature(std::uint32_t leaf1Eax);

    int family = 0;
    int extfamily = 0;
    int model = 0;
    int extmodel = 0;
    int stepping = 0;
    int cores = 0;
    int clock = 0;  // MHz, 0 when unknown
    std::string vendor;
    std::string brand_string;
};

// Reads the description of this machine; throws CpuInfo::Error when it cannot.
std::shared_ptr<CpuInfo> createCpuInfo();

Json::Value cpuInfoToJson(const CpuInfo& info);

}  // namespace tlv::utils
