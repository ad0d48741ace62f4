#include "tlv_sdk/src/common/mediapath/vp8/Vp8PayloadDescriptor.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tlv::utils::vp8 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Accepted {
    const char* name;
    Bytes payload;
    std::size_t length;
    PayloadDescriptor expected;
};

TEST(Vp8PayloadDescriptor, AcceptedDescriptors) {
    const std::vector<Accepted> cases = {
        {"7-bit picture id, start of partition", {0x90, 0x80, 0x05}, 3, {false, true, 0, 5}},
        {"15-bit picture id, TL0PICIDX skipped", {0xA0, 0xC0, 0x81, 0x23, 0x07}, 5, {true, false, 0, 0x0123}},
        {"15-bit picture id", {0x83, 0x80, 0xFF, 0xFF, 0x9D}, 4, {false, false, 3, 0x7FFF}},
        {"7-bit picture id, TL0PICIDX", {0x97, 0x40 | 0x80, 0x7F, 0x01}, 4, {false, true, 7, 127}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadDescriptor descriptor;
        EXPECT_EQ(parsePayloadDescriptor(c.payload.data(), c.payload.size(), descriptor), c.length);
        EXPECT_EQ(descriptor.nonReference, c.expected.nonReference);
        EXPECT_EQ(descriptor.startOfPartition, c.expected.startOfPartition);
        EXPECT_EQ(descriptor.partitionIndex, c.expected.partitionIndex);
        EXPECT_EQ(descriptor.pictureId, c.expected.pictureId);
    }
}

struct Refused {
    const char* name;
    Bytes payload;
    const char* warning;  // nullptr: refused without a log line
};

TEST(Vp8PayloadDescriptor, RefusedDescriptors) {
    const std::vector<Refused> cases = {
        {"no X", {0x10, 0x80, 0x05}, "no VP8 header extension"},
        {"T set", {0x90, 0xA0, 0x05}, "TK extension not allowed"},
        {"K set", {0x90, 0x90, 0x05}, "TK extension not allowed"},
        {"no I", {0x90, 0x00, 0x05}, "I extension not found"},
        {"empty", {}, nullptr},
        {"two bytes", {0x90, 0x80}, nullptr},
        {"15-bit id cut off", {0x90, 0x80, 0x81}, nullptr},
        {"TL0PICIDX cut off", {0x90, 0xC0, 0x81, 0x23}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        PayloadDescriptor descriptor{true, true, 5, 999};
        EXPECT_EQ(parsePayloadDescriptor(c.payload.data(), c.payload.size(), descriptor), 0u);
        EXPECT_EQ(descriptor.pictureId, 999) << "outputs untouched";
        if (c.warning) {
            EXPECT_TRUE(log.contains(logging::WARN, c.warning));
        }
    }
}

// Random payloads of every short length, each parsed from a buffer of exactly that size, so
// that a read past the end shows up under AddressSanitizer; accepted lengths stay inside.
TEST(Vp8PayloadDescriptor, RandomPayloadsNeverReadPastTheBuffer) {
    std::mt19937 random(7741);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = static_cast<std::size_t>(round % 7);
        auto* payload = new std::uint8_t[size == 0 ? 1 : size];
        for (std::size_t i = 0; i < size; ++i) {
            payload[i] = static_cast<std::uint8_t>(byte(random));
        }
        PayloadDescriptor descriptor;
        const std::size_t length = parsePayloadDescriptor(payload, size, descriptor);
        EXPECT_LE(length, size);
        EXPECT_TRUE(length == 0 || length >= 3);
        delete[] payload;
    }
}

}  // namespace
}  // namespace tlv::utils::vp8
