// Which half of the video channel hears each kind of RTCP packet, and about which SSRC.
#include "tlv_sdk/src/client/core/media/video/RtcpRouting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kHigh = 0x51510000;
constexpr std::uint32_t kLow = 0x52520000;
constexpr std::uint32_t kScreen = 0x53530000;
constexpr std::uint32_t kSender = 0x0A0B0C0D;

// Packs four characters with the first in the top byte, as they lie on the wire: "REMB" gives
// 0x52454D42. The array size of 5 admits only four-character literals plus their terminator.
std::uint32_t name(const char (&text)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(text[3])};
}

// An RTCP packet: its first byte and type, then the sender's SSRC and the words after it,
// with the length field counting them.
std::vector<std::uint8_t> rtcp(std::uint8_t first, std::uint8_t type, const std::vector<std::uint32_t>& words) {
    // The length field counts 32-bit words after the first one, which is exactly words.size():
    // {kSender, kHigh} gives 2 for a 12-byte packet. Only its low byte is written, so at most 255
    // words fit.
    std::vector<std::uint8_t> bytes{first, type, 0, static_cast<std::uint8_t>(words.size())};
    for (const std::uint32_t word : words) {
        // High byte first, since RTCP fields are big-endian.
        for (const int shift : {24, 16, 8, 0}) {
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return bytes;
}

RtcpDelivery up(std::uint32_t ssrc, bool onlyIfAllowed = true) {
    return {RtcpDelivery::Half::Uplink, ssrc, onlyIfAllowed};
}

RtcpDelivery down(bool onlyIfAllowed) { return {RtcpDelivery::Half::Downlink, kSender, onlyIfAllowed}; }

// Turns deliveries into text so that one comparison covers half, SSRC, flag and order, and a
// failure prints readably. up(kHigh) becomes "up 1364262912 checked; ", and an empty list becomes
// an empty string.
std::string describe(const std::vector<RtcpDelivery>& deliveries) {
    std::string text;
    for (const RtcpDelivery& delivery : deliveries) {
        text += (delivery.half == RtcpDelivery::Half::Uplink ? "up " : "down ") + std::to_string(delivery.ssrc) +
                (delivery.onlyIfAllowed ? " checked; " : " always; ");
    }
    return text;
}

TEST(RtcpRouting, EachKindOfPacketReachesItsHalf) {
    struct Case {
        const char* kind;
        std::vector<std::uint8_t> packet;
        std::vector<RtcpDelivery> expected;
    };
    // The expected lists are ordered: a receiver report with a block goes down unchecked first,
    // then up to the stream its block names. REMB carries 0 as media SSRC, so its target comes
    // from the list at its end; a nonzero media SSRC takes precedence over that list.
    const Case cases[] = {
        {"REMB: the stream it names", rtcp(0x8F, 206, {kSender, 0, name("REMB"), 0x01000000, kHigh}), {up(kHigh)}},
        {"REMB with a media SSRC: ordinary feedback", rtcp(0x8F, 206, {kSender, kLow, name("REMB"), 0x01000000, kHigh}),
         {up(kLow)}},
        {"picture loss", rtcp(0x81, 206, {kSender, kHigh}), {up(kHigh)}},
        {"transport feedback", rtcp(0x81, 205, {kSender, kLow, 0x00010000}), {up(kLow)}},
        {"receiver report with a block", rtcp(0x81, 201, {kSender, kScreen, 0, 0, 0, 0, 0}),
         {down(false), up(kScreen)}},
        {"receiver report without a block", rtcp(0x80, 201, {kSender}), {down(false)}},
        {"sender report", rtcp(0x80, 200, {kSender, 1, 2, 3, 4, 5}), {down(true)}},
        {"extended report: its first block's SSRC", rtcp(0x80, 207, {kSender, 0x05000003, kHigh, 7, 8}), {up(kHigh)}},
        {"extended report too short to name an SSRC", rtcp(0x80, 207, {kSender, 0x05000003}), {}},
        {"STAT", rtcp(0x80, 204, {kSender, name("STAT"), 1}), {down(true)}},
        {"RRCS: every local stream", rtcp(0x80, 204, {kSender, name("RRCS"), 1}),
         {up(kHigh, false), up(kLow, false), up(kScreen, false)}},
        {"another APP packet", rtcp(0x80, 204, {kSender, name("ABCD"), 1}), {}},
        {"source description", rtcp(0x81, 202, {kSender, 0x01026869}), {}},
        {"goodbye", rtcp(0x81, 203, {kSender}), {}},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.kind);
        // The braced list holds the local streams. RRCS names none of them, so its three
        // deliveries follow the order of this list.
        const auto routed = routeRtcp(check.packet.data(), check.packet.size(), kSender, {kHigh, kLow, kScreen});
        EXPECT_EQ(describe(routed), describe(check.expected));
    }
}

}  // namespace
}  // namespace tlv::media::video
