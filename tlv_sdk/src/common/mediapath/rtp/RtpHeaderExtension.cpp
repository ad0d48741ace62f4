#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

namespace tlv::utils::rtp {
namespace {

constexpr std::size_t kFirstElement = 16;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kStopId = 15;

bool hasOneByteExtensionProfile(const std::uint8_t* packet, std::size_t length) {
    return length >= kFirstElement && readU16(packet + kRtpFixedHeaderSize) == kOneByteExtensionProfile;
}

std::size_t elementSize(std::uint8_t elementHeader) {
    return 1 + (elementHeader & 0x0F) + 1;
}

}  // namespace

std::size_t getRtpHeaderExtensionSize(const std::uint8_t* packet, std::size_t length) {
    if (!hasOneByteExtensionProfile(packet, length)) {
        return 0;
    }
    const std::uint16_t elements = readU16(packet + 14);
    std::size_t position = kFirstElement;
    for (std::uint16_t i = 0; i < elements; ++i) {
        if (position >= length) {
            return 0;
        }
        position += elementSize(packet[position]);
    }
    return position - kRtpFixedHeaderSize;
}

const std::uint8_t* findRtpHeaderExtension(const std::uint8_t* packet, std::size_t length) {
    if (length < 1 || (packet[0] & kExtensionBit) == 0 || !hasOneByteExtensionProfile(packet, length)) {
        return nullptr;
    }
    const std::uint16_t elements = readU16(packet + 14);
    std::size_t position = kFirstElement;
    for (std::uint16_t i = 0; i < elements && position < length; ++i) {
        const std::uint8_t id = packet[position] >> 4;
        const std::size_t size = elementSize(packet[position]);
        if (id == kStopId || position + size > length) {
            return nullptr;
        }
        if (id == kTransmissionTimeOffsetId) {
            return packet + position;
        }
        position += size;
    }
    return nullptr;
}

}  // namespace tlv::utils::rtp
