#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::utils::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kOtherProfile = 0xABAC;

// RTP fixed header with `csrcCount` CSRCs, then (with the X bit) the extension block of
// `profile` whose elements are padded with zeros to whole words, then two payload bytes.
Bytes packetWith(std::uint16_t profile, Bytes elements, int csrcCount = 0, bool xBit = true) {
    Bytes packet = {static_cast<std::uint8_t>(0x80 | (xBit ? 0x10 : 0) | csrcCount), 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    packet.resize(packet.size() + 4 * csrcCount, 0x5C);
    if (xBit) {
        elements.resize((elements.size() + 3) / 4 * 4, 0);
        const auto words = static_cast<std::uint16_t>(elements.size() / 4);
        const Bytes head = {static_cast<std::uint8_t>(profile >> 8), static_cast<std::uint8_t>(profile),
                            static_cast<std::uint8_t>(words >> 8), static_cast<std::uint8_t>(words)};
        packet.insert(packet.end(), head.begin(), head.end());
        packet.insert(packet.end(), elements.begin(), elements.end());
    }
    packet.push_back(0xAA);
    packet.push_back(0xBB);
    return packet;
}

Bytes withoutExtensionBit(Bytes packet) {
    packet[0] &= 0xEF;
    return packet;
}

TEST(RtpHeaderExtension, PayloadOffsetAndSendTimeElement) {
    struct Case {
        const char* what;
        Bytes packet;
        std::size_t payloadOffset;
        std::size_t elementOffset;  // 0: no element with ID 2
        std::size_t elementLength;
    };
    const Case cases[] = {
        {"send time as our senders write it", packetWith(kOneByteExtensionProfile, {0x22, 1, 2, 3}), 20, 17, 3},
        {"a transport-wide sequence number first, then padding",
         packetWith(kOneByteExtensionProfile, {0x11, 0x00, 0x05, 0x22, 1, 2, 3}), 24, 20, 3},
        {"padding bytes between elements", packetWith(kOneByteExtensionProfile, {0x10, 0x77, 0, 0, 0x22, 1, 2, 3}),
         24, 21, 3},
        {"a media id of three bytes alone", packetWith(kOneByteExtensionProfile, {0x32, 'v', 'i', 'd'}), 20, 0, 0},
        {"ID 15 ends the walk", packetWith(kOneByteExtensionProfile, {0xF0, 0x00, 0x22, 1, 2, 3}), 24, 0, 0},
        {"element data past the block's end", packetWith(kOneByteExtensionProfile, {0x23, 1, 2, 3}), 20, 0, 0},
        {"two-byte form", packetWith(kTwoByteExtensionProfile, {0x05, 0x02, 0xAB, 0xCD, 0, 0x02, 0x03, 1, 2, 3}), 28,
         23, 3},
        {"two-byte form with application bits and an empty element",
         packetWith(kTwoByteExtensionProfile | 0x5, {0x07, 0x00, 0x02, 0x03, 1, 2, 3}), 24, 20, 3},
        {"an empty element with ID 2 at the block's end",
         packetWith(kTwoByteExtensionProfile, {0x01, 0x04, 9, 9, 9, 9, 0x02, 0x00}), 24, 24, 0},
        {"a CSRC list before the block", packetWith(kOneByteExtensionProfile, {0x22, 1, 2, 3}, 2), 28, 25, 3},
        {"another profile is skipped whole", packetWith(kOtherProfile, {0x22, 1, 2, 3, 4, 5}), 24, 0, 0},
        {"without the X bit a block's bytes are payload",
         withoutExtensionBit(packetWith(kOneByteExtensionProfile, {0x22, 1, 2, 3})), 12, 0, 0},
        {"CSRCs without an extension", packetWith(0, {}, 3, false), 24, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(getRtpPayloadOffset(c.packet.data(), c.packet.size()), c.payloadOffset);
        const RtpHeaderExtensionElement element = findRtpHeaderExtension(c.packet.data(), c.packet.size());
        EXPECT_EQ(static_cast<bool>(element), c.elementOffset != 0);
        if (element && c.elementOffset != 0) {
            EXPECT_EQ(element.data - c.packet.data(), static_cast<std::ptrdiff_t>(c.elementOffset));
            EXPECT_EQ(element.length, c.elementLength);
        }
    }
}

TEST(RtpHeaderExtension, HeadersThatDoNotFitThePacket) {
    const Bytes twoWords = packetWith(kOneByteExtensionProfile, {0x10, 0x77, 0x22, 1, 2, 3});
    // The block announces more words than the packet holds.
    Bytes tooLong = twoWords;
    tooLong[15] = 9;
    Bytes csrcs = packetWith(0, {}, 15, false);
    csrcs.resize(60);
    struct Case {
        const char* what;
        Bytes packet;
    };
    const Case cases[] = {
        {"block cut short", Bytes(twoWords.begin(), twoWords.begin() + 22)},
        {"block longer than the packet", tooLong},
        {"block head cut short", Bytes(twoWords.begin(), twoWords.begin() + 14)},
        {"CSRC list cut short", csrcs},
        {"shorter than the fixed header", Bytes(twoWords.begin(), twoWords.begin() + 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(getRtpPayloadOffset(c.packet.data(), c.packet.size()), 0u);
        EXPECT_FALSE(findRtpHeaderExtension(c.packet.data(), c.packet.size()));
    }
    // The block's own size comes from its head alone: callers compare it with the packet.
    EXPECT_EQ(getRtpHeaderExtensionSize(tooLong.data(), tooLong.size()), 40u);
    EXPECT_EQ(getRtpHeaderExtensionSize(twoWords.data(), twoWords.size()), 12u);
}

// The count in the last byte of a packet with the P bit ends its payload; a count of 0 or one
// that reaches into the header makes the packet unreadable. A packet of padding alone carries
// nothing, its padding still there or cut off; an unreadable one is not taken for padding.
TEST(RtpHeaderExtension, PaddingEndsThePayload) {
    const auto padded = [](Bytes packet, std::size_t count, std::uint8_t last) {
        packet[0] |= 0x20;
        packet.resize(packet.size() + count - 1, 0);
        packet.push_back(last);
        return packet;
    };
    const Bytes withBlock = packetWith(kOneByteExtensionProfile, {0x22, 1, 2, 3});  // payload from 20
    const Bytes plain = packetWith(0, {}, 0, false);                                  // payload from 12
    const Bytes headerAlone(withBlock.begin(), withBlock.begin() + 20);
    struct Case {
        const char* what;
        Bytes packet;
        std::size_t payloadEnd;
        bool hasPayload;
    };
    const Case cases[] = {
        {"no P bit: the last byte is payload", plain, 14, true},
        {"4 bytes of padding", padded(plain, 4, 4), 14, true},
        {"255 bytes of padding after an extension block", padded(withBlock, 255, 255), 22, true},
        {"padding alone", padded(headerAlone, 8, 8), 20, false},
        {"padding alone, cut off", headerAlone, 20, false},
        {"a count of 0", padded(plain, 4, 0), 0, true},
        {"a count reaching into the extension block", padded(withBlock, 4, 7), 0, true},
        {"an extension block past the end", Bytes(withBlock.begin(), withBlock.begin() + 18), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(getRtpPayloadEnd(c.packet.data(), c.packet.size()), c.payloadEnd);
        EXPECT_EQ(hasRtpPayload(c.packet.data(), c.packet.size()), c.hasPayload);
    }
    Bytes bare(plain.begin(), plain.begin() + 12);
    bare[0] |= 0x20;
    EXPECT_EQ(getRtpPayloadEnd(bare.data(), bare.size()), 0u) << "a P bit without a byte to count from";
    EXPECT_EQ(getRtpPayloadEnd(bare.data(), 11), 0u);
}

}  // namespace
}  // namespace tlv::utils::rtp
