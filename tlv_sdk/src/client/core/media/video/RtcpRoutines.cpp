/*
 * Recognises a receiver report in raw bytes and locates its report block without copying, so
 * returned pointers lead into the caller's buffer.
 */
#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::media::rtcp {
namespace {

constexpr std::uint16_t kLengthFieldWithOneBlock = 7;
constexpr std::size_t kFirstBlockOffset = 8;

}  // namespace

const std::uint8_t* asReceiverReport(const std::uint8_t* bytes, std::size_t length) {
    return utils::rtp::isRtcpReceiverReport(bytes, length) ? bytes : nullptr;
}

// Requires a non-null report; length 7 means 32 bytes in all, 8 before the block and 24 in it.
const std::uint8_t* reportBlockOf(const std::uint8_t* receiverReport) {
    if (utils::rtp::readU16(receiverReport + 2) != kLengthFieldWithOneBlock) {
        return nullptr;
    }
    return receiverReport + kFirstBlockOffset;
}

}  // namespace tlv::media::rtcp
