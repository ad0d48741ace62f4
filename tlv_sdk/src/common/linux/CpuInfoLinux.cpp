#include "tlv_sdk/src/common/linux/CpuInfoLinux.h"

#include <cpuid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tlv::utils {

namespace {
std::string registersText(std::initializer_list<unsigned int> registers) {
    std::string text;
    for (unsigned int value : registers)
        text.append(reinterpret_cast<const char*>(&value), sizeof(value));
    return text;
}

std::string readBrandString() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0x80000000, eax, ebx, ecx, edx);
    if (eax < 0x80000004)
        return {};
    std::string brand;
    for (unsigned int leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
        __cpuid(leaf, eax, ebx, ecx, edx);
        brand += registersText({eax, ebx, ecx, edx});
    }
    brand = brand.c_str();  // the processor pads with NULs
    return brand.substr(std::min(brand.find_first_not_of(' '), brand.size()));
}
}  // namespace

int parseCpuClockMhz(std::istream& cpuinfo) {
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("cpu MHz", 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    }
    return 0;
}

CpuInfoLinux::CpuInfoLinux(const std::string& cpuinfoPath) {
    std::ifstream cpuinfo(cpuinfoPath);
    if (!cpuinfo)
        throw Error("Cannot read the processor description from " + cpuinfoPath + ": " +
                    std::strerror(errno));
    clock = parseCpuClockMhz(cpuinfo);

    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    vendor = registersText({ebx, edx, ecx});
    __cpuid(1, eax, ebx, ecx, edx);
    setSignature(eax);
    brand_string = readBrandString();
    cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

std::shared_ptr<CpuInfo> createCpuInfo() { return std::make_shared<CpuInfoLinux>(); }

}  // namespace tlv::utils
