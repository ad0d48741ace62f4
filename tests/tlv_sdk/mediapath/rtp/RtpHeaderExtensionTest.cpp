#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tlv::utils::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RTP fixed header (X bit as given), then 0xBEDE, the element count and the element bytes.
Bytes withExtension(std::uint16_t elementCount, const Bytes& elements, bool xBit = true) {
    Bytes packet(16 + elements.size(), 0);
    packet[0] = xBit ? 0x90 : 0x80;
    packet[1] = 96;
    packet[12] = 0xBE;
    packet[13] = 0xDE;
    packet[14] = static_cast<std::uint8_t>(elementCount >> 8);
    packet[15] = static_cast<std::uint8_t>(elementCount);
    std::copy(elements.begin(), elements.end(), packet.begin() + 16);
    return packet;
}

TEST(RtpHeaderExtension, TransmissionTimeOffsetAsSendersWriteIt) {
    const Bytes packet = withExtension(1, {0x22, 0x01, 0x02, 0x03, 0xAA});
    EXPECT_EQ(getRtpHeaderExtensionSize(packet.data(), packet.size()), 8u);
    const std::uint8_t* element = findRtpHeaderExtension(packet.data(), packet.size());
    ASSERT_EQ(element, packet.data() + 16);
    EXPECT_EQ(element[1], 0x01);
}

TEST(RtpHeaderExtension, ElementWithId2AfterOthers) {
    const Bytes packet = withExtension(2, {0x10, 0x77, 0x22, 0x01, 0x02, 0x03});
    EXPECT_EQ(getRtpHeaderExtensionSize(packet.data(), packet.size()), 10u);
    EXPECT_EQ(findRtpHeaderExtension(packet.data(), packet.size()), packet.data() + 18);
}

TEST(RtpHeaderExtension, CutOffOrAbsentExtensions) {
    // The last element's data is cut off: the size exceeds the packet, callers must notice.
    const Bytes cut = withExtension(1, {0x22, 0x01});
    EXPECT_EQ(getRtpHeaderExtensionSize(cut.data(), cut.size()), 8u);
    EXPECT_GT(12 + getRtpHeaderExtensionSize(cut.data(), cut.size()), cut.size());
    EXPECT_EQ(findRtpHeaderExtension(cut.data(), cut.size()), nullptr);

    // An element header beyond the packet.
    const Bytes missingElement = withExtension(2, {0x10, 0x77});
    EXPECT_EQ(getRtpHeaderExtensionSize(missingElement.data(), missingElement.size()), 0u);

    const Bytes noXBit = withExtension(1, {0x22, 0x01, 0x02, 0x03}, false);
    EXPECT_EQ(findRtpHeaderExtension(noXBit.data(), noXBit.size()), nullptr);

    Bytes otherProfile = withExtension(1, {0x22, 0x01, 0x02, 0x03});
    otherProfile[12] = 0x10;
    EXPECT_EQ(getRtpHeaderExtensionSize(otherProfile.data(), otherProfile.size()), 0u);
    EXPECT_EQ(findRtpHeaderExtension(otherProfile.data(), otherProfile.size()), nullptr);

    EXPECT_EQ(getRtpHeaderExtensionSize(otherProfile.data(), 15), 0u);
}

TEST(RtpHeaderExtension, Id15StopsTheSearch) {
    const Bytes packet = withExtension(2, {0xF0, 0x00, 0x22, 0x01, 0x02, 0x03});
    EXPECT_EQ(findRtpHeaderExtension(packet.data(), packet.size()), nullptr);
}

}  // namespace
}  // namespace tlv::utils::rtp
