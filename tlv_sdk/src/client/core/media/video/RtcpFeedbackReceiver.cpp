/*
 * Parses RTCP feedback packets one at a time: a shared check of pointer, minimum size and packet
 * type comes first, then the format in the low five bits of byte 0 selects the message. Recognised
 * messages count as handled even when no callback is set, while other formats are logged and
 * return false.
 */
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackReceiver.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kFeedbackHeaderSize = 12;  // common header, sender SSRC, media SSRC
constexpr std::uint8_t kGenericNack = 1;
constexpr std::uint8_t kPictureLoss = 1;
constexpr std::uint8_t kSliceLoss = 2;
constexpr std::uint8_t kFullIntraRequest = 4;
constexpr std::uint8_t kApplicationLayer = 15;
constexpr std::uint32_t kFirSequenceOffset = kFeedbackHeaderSize + 4;  // after the entry's SSRC

bool isFeedback(const Packet& packet, std::uint8_t type) {
    return packet.data != nullptr && packet.size >= kFeedbackHeaderSize && packet.data[1] == type;
}

// Reads byte 0 unchecked, so isFeedback must have passed first.
std::uint8_t formatOf(const Packet& packet) { return packet.data[0] & 0x1F; }

}  // namespace

bool RtcpFeedbackReceiver::onRtpfb(const Packet& packet) {
    if (!isFeedback(packet, utils::rtp::kRtcpTransportFeedback)) {
        return false;
    }
    const std::uint8_t format = formatOf(packet);
    if (format != kGenericNack) {
        TLV_LOG_WARN_LIMITED("unsupported packet: RTCP RTPFB FMT = " << static_cast<int>(format));
        return false;
    }
    // A 20-byte packet yields two callbacks, from offsets 12 and 16; a trailing partial entry is
    // skipped.
    for (std::uint32_t entry = kFeedbackHeaderSize; entry + 4 <= packet.size; entry += 4) {
        if (nack_) {
            nack_(utils::rtp::readU16(packet.data + entry), utils::rtp::readU16(packet.data + entry + 2));
        }
    }
    return true;
}

bool RtcpFeedbackReceiver::onPsfb(const Packet& packet) {
    if (!isFeedback(packet, utils::rtp::kRtcpPayloadFeedback)) {
        return false;
    }
    const std::uint8_t format = formatOf(packet);
    switch (format) {
    case kPictureLoss:
        if (pli_) {
            pli_();
        }
        return true;
    case kApplicationLayer:
        // Bandwidth reports travel to the quality controller on their own path.
        return true;
    case kSliceLoss:
        // Without its FCI word a slice loss says nothing: handled, not reported.
        if (sli_ && packet.size >= kFeedbackHeaderSize + 4) {
            // The word packs 13 bits of first, 13 of number and 6 of pictureId: 0x00080045 gives
            // 1, 1 and 5.
            const std::uint32_t word = utils::rtp::readU32(packet.data + kFeedbackHeaderSize);
            sli_(static_cast<std::uint16_t>(word >> 19), static_cast<std::uint16_t>((word >> 6) & 0x1FFF),
                 static_cast<std::uint8_t>(word & 0x3F));
        }
        return true;
    case kFullIntraRequest:
        // Only the first entry's sequence number, at byte 16, is reported, which takes at least 17
        // bytes; a shorter request still returns true.
        if (fir_ && packet.size > kFirSequenceOffset) {
            fir_(packet.data[kFirSequenceOffset]);
        }
        return true;
    default:
        TLV_LOG_WARN_LIMITED("unsupported packet: RTCP PSFB FMT = " << static_cast<int>(format));
        return false;
    }
}

}  // namespace tlv::media::video
