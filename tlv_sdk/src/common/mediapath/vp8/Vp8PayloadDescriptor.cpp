#include "tlv_sdk/src/common/mediapath/vp8/Vp8PayloadDescriptor.h"

#include "tlv_sdk/src/common/Log.h"

namespace tlv::utils::vp8 {
namespace {

constexpr std::uint8_t kExtended = 0x80;           // X, byte 0
constexpr std::uint8_t kNonReference = 0x20;       // N, byte 0
constexpr std::uint8_t kStartOfPartition = 0x10;   // S, byte 0
constexpr std::uint8_t kPartitionIndex = 0x07;     // PartID, byte 0
constexpr std::uint8_t kPictureIdPresent = 0x80;   // I, byte 1
constexpr std::uint8_t kTl0PicIdxPresent = 0x40;   // L, byte 1
constexpr std::uint8_t kTidOrKeyIdx = 0x30;        // T and K, byte 1
constexpr std::uint8_t kLongPictureId = 0x80;      // M, byte 2
constexpr std::size_t kShortestDescriptor = 3;

}  // namespace

std::size_t parsePayloadDescriptor(const std::uint8_t* payload, std::size_t length, PayloadDescriptor& descriptor) {
    if (length < kShortestDescriptor) {
        return 0;
    }
    if ((payload[0] & kExtended) == 0) {
        TLV_LOG_WARN_LIMITED("no VP8 header extension");
        return 0;
    }
    if ((payload[1] & kTidOrKeyIdx) != 0) {
        TLV_LOG_WARN_LIMITED("TK extension not allowed");
        return 0;
    }
    if ((payload[1] & kPictureIdPresent) == 0) {
        TLV_LOG_WARN_LIMITED("I extension not found");
        return 0;
    }
    const bool longPictureId = (payload[2] & kLongPictureId) != 0;
    const bool hasTl0PicIdx = (payload[1] & kTl0PicIdxPresent) != 0;
    const std::size_t descriptorLength = kShortestDescriptor + (longPictureId ? 1 : 0) + (hasTl0PicIdx ? 1 : 0);
    if (length < descriptorLength) {
        return 0;
    }
    descriptor.nonReference = (payload[0] & kNonReference) != 0;
    descriptor.startOfPartition = (payload[0] & kStartOfPartition) != 0;
    descriptor.partitionIndex = payload[0] & kPartitionIndex;
    descriptor.pictureId = longPictureId ? static_cast<std::uint16_t>(((payload[2] & 0x7F) << 8) | payload[3])
                                         : static_cast<std::uint16_t>(payload[2] & 0x7F);
    descriptor.pictureIdBits = longPictureId ? 15 : 7;
    return descriptorLength;
}

}  // namespace tlv::utils::vp8
