#include "tlv_sdk/src/common/ratecontrol/FeedbackPackets.h"
#include "tlv_sdk/src/common/ratecontrol/RembRate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::media {
namespace {

struct RembRateCase {
    std::uint64_t rate;
    std::uint8_t exponent;
    std::uint32_t mantissa;
};

class RembRateTest : public testing::TestWithParam<RembRateCase> {};

TEST_P(RembRateTest, EncodesWithTheSmallestExponentThatFits) {
    const auto& c = GetParam();
    const RembRate encoded = RembRate::fromBitsPerSecond(c.rate);
    EXPECT_EQ(encoded.exponent, c.exponent);
    EXPECT_EQ(encoded.mantissa, c.mantissa);

    std::uint8_t field[3] = {};
    encoded.writeField(field);
    const RembRate decoded = RembRate::fromField(field);
    EXPECT_EQ(decoded.exponent, c.exponent);
    EXPECT_EQ(decoded.mantissa, c.mantissa);
    EXPECT_EQ(decoded.bitsPerSecond(), c.mantissa << c.exponent);
}

INSTANTIATE_TEST_SUITE_P(Rates, RembRateTest,
                         testing::Values(RembRateCase{0, 0, 0},
                                         RembRateCase{32000, 0, 32000},
                                         RembRateCase{0x3FFFF, 0, 0x3FFFF},
                                         RembRateCase{0x40000, 1, 0x20000},
                                         RembRateCase{500000, 1, 250000},
                                         RembRateCase{500001, 1, 250000},  // low bit lost
                                         RembRateCase{16000000, 6, 250000}));

TEST(RembRateTest, DecodingSaturatesAtTheLargest32BitRate) {
    const std::uint8_t field[3] = {0xFF, 0xFF, 0xFF};  // exponent 63, mantissa 0x3FFFF
    EXPECT_EQ(RembRate::fromField(field).bitsPerSecond(), 0xFFFFFFFFu);
    const std::uint8_t zeroMantissa[3] = {0xFC, 0x00, 0x00};
    EXPECT_EQ(RembRate::fromField(zeroMantissa).bitsPerSecond(), 0u);
}

TEST(FeedbackPacketsTest, RembBytes) {
    const RembPacket packet = buildRembPacket(0x11223344, 0xA1B2C3D4, 16000000);
    const std::vector<std::uint8_t> expected = {
        0x8F, 206, 0x00, 0x05,   // V=2 FMT 15, PSFB, length 5
        0x11, 0x22, 0x33, 0x44,  // sender SSRC
        0x00, 0x00, 0x00, 0x00,  // media SSRC
        'R', 'E', 'M', 'B',
        0x01,                    // one SSRC
        (6 << 2) | 0x03, 0xD0, 0x90,  // exponent 6, mantissa 250000 = 0x3D090
        0xA1, 0xB2, 0xC3, 0xD4,  // the stream
    };
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.end()), expected);
}

TEST(FeedbackPacketsTest, RrcsBytes) {
    const std::vector<std::uint8_t> positive = {0x80, 204, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44,
                                                'R',  'R', 'C',  'S',  0x00, 0x00, 0x01, 0x2C};
    const RrcsPacket packet = buildRrcsPacket(0x11223344, 300);
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.end()), positive);

    const RrcsPacket negative = buildRrcsPacket(0x11223344, -2);
    EXPECT_EQ(std::vector<std::uint8_t>(negative.begin() + 12, negative.end()),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFE}));
}

}  // namespace
}  // namespace tlv::media
