#pragma once

#include <cstddef>
#include <cstdint>

// The RTP header extension block (RFC 8285), which follows the fixed header and the CSRC list
// when the X bit is set. Its element with ID 2 carries the transmission time offset.
namespace tlv::utils::rtp {

constexpr std::uint16_t kOneByteExtensionProfile = 0xBEDE;
constexpr std::uint16_t kTwoByteExtensionProfile = 0x1000;  // the low four bits are free
constexpr std::uint8_t kTransmissionTimeOffsetId = 2;

// The data bytes of one extension element; data is nullptr when there is none.
struct RtpHeaderExtensionElement {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;

    explicit operator bool() const { return data != nullptr; }
};

// Size of the extension block: its 4-byte head and as many 32-bit words as its length field
// says, whatever its profile; 0 without the X bit. The result can reach past the packet:
// callers compare it with the packet length.
std::size_t getRtpHeaderExtensionSize(const std::uint8_t* packet, std::size_t length);

// Where the payload starts: after the fixed header, the CSRC list and the extension block.
// 0 when these do not fit the packet.
std::size_t getRtpPayloadOffset(const std::uint8_t* packet, std::size_t length);

// Where the payload ends: before the padding whose count the last byte gives when the P bit
// is set (RFC 3550 5.1). 0 when the header does not fit, or the count is 0 or reaches into the
// header. Equal to the payload offset for a packet of padding alone.
std::size_t getRtpPayloadEnd(const std::uint8_t* packet, std::size_t length);

// Whether anything lies between the header and the padding. A packet of padding alone (a
// sender probing the path) carries nothing, its padding cut off or still there (as FEC
// rebuilds it); one whose header does not fit counts as carrying something.
bool hasRtpPayload(const std::uint8_t* packet, std::size_t length);

// The first element with ID 2 of a one-byte or two-byte extension block lying wholly inside
// the packet, or none.
RtpHeaderExtensionElement findRtpHeaderExtension(const std::uint8_t* packet, std::size_t length);

}  // namespace tlv::utils::rtp
