/*
 * Checks ChannelData framing in both directions: putting a header before and zero padding behind a
 * pool packet without moving its payload, and finding the payload in a received frame. Both work
 * on the caller's bytes, so the tests compare pointers as well as contents. Packets go back to the
 * pool by hand, even after a refusal.
 */
#include "tlv_sdk/src/client/core/comm/links/ChannelData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using tlv::comm::channelDataPayload;
using tlv::comm::frameChannelData;

TEST(ChannelDataTest, FramesInPlaceWithZeroPadding) {
    tlv::netio::PacketPool pool(1792);
    // A chunk that carried a longer packet before leaves its bytes behind the new payload.
    tlv::netio::NetworkPacket earlier;
    ASSERT_TRUE(pool.allocate(64, earlier));
    std::memset(earlier.data, 0xAA, 64);
    pool.release(earlier);

    tlv::netio::NetworkPacket packet;
    ASSERT_TRUE(pool.allocate(5, packet));
    std::memcpy(packet.data, "media", 5);
    const std::uint8_t* payload = packet.data;
    ASSERT_TRUE(frameChannelData(packet, 0x4000, 1792));

    EXPECT_EQ(packet.data + 4, payload);
    const std::vector<std::uint8_t> frame(packet.data, packet.data + packet.length);
    // The header and five payload bytes make 9, padded with three zeros to 12; the length field
    // still says 5.
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{0x40, 0x00, 0x00, 0x05, 'm', 'e', 'd', 'i', 'a', 0, 0, 0}));
    pool.release(packet);
}

TEST(ChannelDataTest, RefusesWhatDoesNotFitTheChunk) {
    tlv::netio::PacketPool pool(1792);
    tlv::netio::NetworkPacket packet;
    // 1741 is no multiple of four and needs three bytes of padding, which count towards the fit.
    ASSERT_TRUE(pool.allocate(1741, packet));  // padding would run past the chunk
    EXPECT_FALSE(frameChannelData(packet, 0x4000, 1792));
    pool.release(packet);
}

struct IncomingCase {
    const char* name;
    std::vector<std::uint8_t> frame;
    bool accepted;
    unsigned payloadLength;
};

TEST(ChannelDataTest, AcceptsOnlyWholeFramesOfTheBoundChannel) {
    // The header declares 100 bytes but the frame ends after 4 + 90, so the length must be checked
    // against what arrived.
    std::vector<std::uint8_t> shortFrame{0x40, 0x00, 0x00, 100};
    shortFrame.resize(4 + 90);
    std::vector<std::uint8_t> padded{0x40, 0x00, 0x00, 0x03, 1, 2, 3, 0};
    const IncomingCase cases[] = {
        {"padded frame", padded, true, 3},
        {"declared 100, carries 90", shortFrame, false, 0},
        {"other channel", {0x40, 0x01, 0x00, 0x00}, false, 0},
        {"header cut short", {0x40, 0x00, 0x00}, false, 0},
        {"empty payload", {0x40, 0x00, 0x00, 0x00}, true, 0},
    };
    for (const auto& testCase : cases) {
        const auto payload = channelDataPayload(testCase.frame.data(), static_cast<unsigned>(testCase.frame.size()), 0x4000);
        EXPECT_EQ(payload.has_value(), testCase.accepted) << testCase.name;
        if (payload) {
            // The payload is a view into the frame behind its four header bytes, without the
            // padding.
            EXPECT_EQ(payload->first, testCase.frame.data() + 4) << testCase.name;
            EXPECT_EQ(payload->second, testCase.payloadLength) << testCase.name;
        }
    }
}

}  // namespace
