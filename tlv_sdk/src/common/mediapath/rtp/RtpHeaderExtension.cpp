#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

namespace tlv::utils::rtp {
namespace {

constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kCsrcCountMask = 0x0F;
constexpr std::size_t kCsrcSize = 4;
constexpr std::size_t kBlockHeadSize = 4;
constexpr std::uint8_t kPadding = 0;
constexpr std::uint8_t kOneByteStopId = 15;
constexpr std::uint16_t kTwoByteProfileMask = 0xFFF0;

std::size_t csrcListEnd(const std::uint8_t* packet) {
    return kRtpFixedHeaderSize + kCsrcSize * (packet[0] & kCsrcCountMask);
}

// Offset of the extension block, or 0 when the packet announces none.
std::size_t extensionOffset(const std::uint8_t* packet, std::size_t length) {
    if (length < kRtpFixedHeaderSize || (packet[0] & kExtensionBit) == 0) {
        return 0;
    }
    return csrcListEnd(packet);
}

// Walks the elements of a block from `position` to `end`. One-byte form: a header byte with
// the ID in its high and the data length - 1 in its low four bits, ID 15 ending the walk.
// Two-byte form: an ID byte and a data length byte. Zero bytes between elements are padding.
RtpHeaderExtensionElement findElement(const std::uint8_t* packet, std::size_t position, std::size_t end,
                                      bool oneByteForm) {
    const std::size_t headerSize = oneByteForm ? 1 : 2;
    while (position < end) {
        if (packet[position] == kPadding) {
            ++position;
            continue;
        }
        if (position + headerSize > end) {
            return {};
        }
        const std::uint8_t id = oneByteForm ? packet[position] >> 4 : packet[position];
        const std::size_t dataLength = oneByteForm ? (packet[position] & 0x0FU) + 1 : packet[position + 1];
        if ((oneByteForm && id == kOneByteStopId) || position + headerSize + dataLength > end) {
            return {};
        }
        if (id == kTransmissionTimeOffsetId) {
            return {packet + position + headerSize, dataLength};
        }
        position += headerSize + dataLength;
    }
    return {};
}

}  // namespace

std::size_t getRtpHeaderExtensionSize(const std::uint8_t* packet, std::size_t length) {
    const std::size_t offset = extensionOffset(packet, length);
    if (offset == 0 || offset + kBlockHeadSize > length) {
        return 0;
    }
    return kBlockHeadSize + 4 * std::size_t{readU16(packet + offset + 2)};
}

std::size_t getRtpPayloadOffset(const std::uint8_t* packet, std::size_t length) {
    if (length < kRtpFixedHeaderSize) {
        return 0;
    }
    const std::size_t csrcEnd = csrcListEnd(packet);
    if (extensionOffset(packet, length) != 0 && csrcEnd + kBlockHeadSize > length) {
        return 0;  // the block's head is cut off
    }
    const std::size_t offset = csrcEnd + getRtpHeaderExtensionSize(packet, length);
    return offset <= length ? offset : 0;
}

std::size_t getRtpPayloadEnd(const std::uint8_t* packet, std::size_t length) {
    const std::size_t offset = getRtpPayloadOffset(packet, length);
    if (offset == 0) {
        return 0;
    }
    if ((packet[0] & kPaddingBit) == 0) {
        return length;
    }
    const std::size_t padding = offset < length ? packet[length - 1] : 0;
    return padding == 0 || padding > length - offset ? 0 : length - padding;
}

bool hasRtpPayload(const std::uint8_t* packet, std::size_t length) {
    const std::size_t offset = getRtpPayloadOffset(packet, length);
    return offset == 0 || getRtpPayloadEnd(packet, length) != offset;
}

RtpHeaderExtensionElement findRtpHeaderExtension(const std::uint8_t* packet, std::size_t length) {
    const std::size_t offset = extensionOffset(packet, length);
    const std::size_t size = getRtpHeaderExtensionSize(packet, length);
    if (size == 0 || offset + size > length) {
        return {};
    }
    const std::uint16_t profile = readU16(packet + offset);
    const std::size_t first = offset + kBlockHeadSize;
    if (profile == kOneByteExtensionProfile) {
        return findElement(packet, first, offset + size, true);
    }
    if ((profile & kTwoByteProfileMask) == kTwoByteExtensionProfile) {
        return findElement(packet, first, offset + size, false);
    }
    return {};
}

}  // namespace tlv::utils::rtp
