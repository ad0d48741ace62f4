#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <cmath>

namespace tlv::media::rtcp {
namespace {

constexpr std::uint16_t kLengthFieldWithOneBlock = 7;
constexpr std::size_t kFirstBlockOffset = 8;
constexpr std::size_t kLsrOffset = 16;
constexpr std::size_t kDlsrOffset = 20;

}  // namespace

const std::uint8_t* asReceiverReport(const std::uint8_t* bytes, std::size_t length) {
    return utils::rtp::isRtcpReceiverReport(bytes, length) ? bytes : nullptr;
}

const std::uint8_t* reportBlockOf(const std::uint8_t* receiverReport) {
    if (utils::rtp::readU16(receiverReport + 2) != kLengthFieldWithOneBlock) {
        return nullptr;
    }
    return receiverReport + kFirstBlockOffset;
}

std::int32_t roundTripMs(const std::uint8_t* reportBlock, std::int64_t arrivalMicros) {
    const std::uint32_t lsr = utils::rtp::readU32(reportBlock + kLsrOffset);
    const std::uint32_t dlsr = utils::rtp::readU32(reportBlock + kDlsrOffset);
    if (lsr == 0 && dlsr == 0) {
        return 0;
    }
    const std::uint32_t now = middleBits(toNtpTime(arrivalMicros));
    // In 1/65536 s; a negative value (as a signed 32-bit difference) is an answer from before
    // the report, not a wrap.
    const auto elapsed = static_cast<std::int32_t>(now - dlsr - lsr);
    if (elapsed < 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::floor(elapsed / 65536.0 * 1000 + 0.5));
}

}  // namespace tlv::media::rtcp
