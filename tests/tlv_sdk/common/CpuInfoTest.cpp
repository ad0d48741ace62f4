/*
 * Checks the processor description from both ends: fixed signatures and tables with known answers,
 * and then the real machine, where only properties true of any processor can be expected.
 */
#include "tlv_sdk/src/common/CpuInfo.h"
#include "tlv_sdk/src/common/linux/CpuInfoLinux.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tlv::utils {
namespace {

TEST(CpuInfo, SignatureFields) {
    CpuInfo info;
    // Read from the lowest hex digit up: 2 is the stepping, 1 the model and F the family; then,
    // past one digit, 2 is the extended model and 0A the extended family, 10. The second signature
    // needs more than four bits for its extended family: 010 is 16.
    info.setSignature(0x00A20F12);
    EXPECT_EQ(info.stepping, 2);
    EXPECT_EQ(info.model, 1);
    EXPECT_EQ(info.family, 15);
    EXPECT_EQ(info.extmodel, 2);
    EXPECT_EQ(info.extfamily, 10);
    info.setSignature(0x01000F00);
    EXPECT_EQ(info.extfamily, 16);
}

TEST(CpuInfo, ClockFromFirstProcessorOfCpuinfoTable) {
    std::istringstream table("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2400.996\n\n"
                             "processor\t: 1\ncpu MHz\t\t: 800.000\n");
    // The first processor's 2400.996 is cut to 2400, not rounded, and the second one's 800 is
    // ignored. A table without a clock line gives 0.
    EXPECT_EQ(parseCpuClockMhz(table), 2400);
    std::istringstream withoutClock("processor\t: 0\nBogoMIPS\t: 50.00\n");
    EXPECT_EQ(parseCpuClockMhz(withoutClock), 0);
}

TEST(CpuInfo, UnreadableTableIsAClearError) {
    try {
        CpuInfoLinux info("/nonexistent/cpuinfo");
        FAIL() << "no error raised";
    } catch (const CpuInfo::Error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/cpuinfo"), std::string::npos);
    }
}

TEST(CpuInfo, ThisMachineAsJson) {
    const Json::Value json = cpuInfoToJson(*createCpuInfo());
    for (const char* name : {"family", "extfamily", "model", "extmodel", "stepping", "cores", "clock"})
        EXPECT_TRUE(json[name].isInt()) << name;
    EXPECT_EQ(json["vendor"].asString().size(), 12u);
    const std::string brand = json["brand_string"].asString();
    EXPECT_TRUE(brand.empty() || brand.front() != ' ');
    EXPECT_EQ(brand.find('\0'), std::string::npos);
    EXPECT_GE(json["cores"].asInt(), 1);
    // The seven numbers above plus vendor and brand_string; a new member has to be counted here.
    // The value is const, so looking up a missing name yields null and adds nothing.
    EXPECT_EQ(json.size(), 9u);
}

}  // namespace
}  // namespace tlv::utils
