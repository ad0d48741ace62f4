/*
 * Keeps one 12-byte packet as a member and reuses it for each send: the constructor fills the part
 * up to the local SSRC, then sendPli sets the format and the remote SSRC before handing the buffer
 * over.
 */
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackSender.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::media::video {
namespace {

constexpr std::uint8_t kVersion2 = 0x80;
constexpr std::uint8_t kPictureLoss = 1;
// Two words after the first make 12 bytes, matching kPliSize.
constexpr std::uint16_t kPliLengthWords = 2;  // 32-bit words after the first

}  // namespace

RtcpFeedbackSender::RtcpFeedbackSender(std::uint32_t localSsrc, std::uint32_t remoteSsrc)
    : localSsrc_(localSsrc), remoteSsrc_(remoteSsrc) {
    pli_[0] = kVersion2;
    pli_[1] = utils::rtp::kRtcpPayloadFeedback;
    utils::rtp::writeU16(pli_.data() + 2, kPliLengthWords);
    utils::rtp::writeU32(pli_.data() + 4, localSsrc_);
}

void RtcpFeedbackSender::sendPli() {
    // The mask keeps the top three bits and replaces the format, giving 0x81.
    pli_[0] = static_cast<std::uint8_t>((pli_[0] & 0xE0) | kPictureLoss);
    pli_[1] = utils::rtp::kRtcpPayloadFeedback;
    utils::rtp::writeU16(pli_.data() + 2, kPliLengthWords);
    utils::rtp::writeU32(pli_.data() + 8, remoteSsrc_);
    if (send_) {
        send_(pli_.data(), pli_.size());
    }
}

}  // namespace tlv::media::video
