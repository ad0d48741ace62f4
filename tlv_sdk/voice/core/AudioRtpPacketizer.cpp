/*
 * Builds each packet in one reused buffer: fixed RTP header, optional audio-level extension,
 * payload. The session fills the header and takes the finished packet, while the timestamp is
 * counted here and put into the session before each one. There is no lock, so calls must not
 * overlap.
 */
#include "tlv_sdk/voice/core/AudioRtpPacketizer.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include "tlv_sdk/voice/core/CodecTable.h"

namespace tlv::voice {
namespace {
constexpr std::size_t kLevelExtensionSize = 8;  // profile, length, one element padded to a word
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kMarkerBit = 0x80;
}  // namespace

AudioRtpPacketizer::AudioRtpPacketizer(std::uint8_t payloadType, std::uint32_t ssrc, PacketSender rtpSender)
    : session_(utils::rtp::RtpSession::create(payloadType, kOpusRateHz, ssrc, 2 * kOpusRateHz)) {
    session_->setRtpSender(std::move(rtpSender));
    // Counting starts from the timestamp the session was created with.
    nextTimestamp_ = session_->senderState()->timestamp;
}

void AudioRtpPacketizer::setAudioLevelExtension(bool enabled, std::uint8_t id) {
    levelExtension_ = enabled;
    levelExtensionId_ = id;
}

void AudioRtpPacketizer::setRtcpSender(PacketSender sender) {
    session_->rtcpSender = std::move(sender);
}

void AudioRtpPacketizer::send(const std::vector<std::uint8_t>& payload, std::uint32_t samples,
                              std::uint8_t levelDbov, bool voice, std::int64_t captureMicros) {
    const std::size_t header = utils::rtp::kRtpFixedHeaderSize + (levelExtension_ ? kLevelExtensionSize : 0);
    // Zero filling also supplies the extension's two padding bytes.
    packet_.assign(header + payload.size(), 0);
    session_->senderState()->timestamp = nextTimestamp_;
    session_->fillRtpHeader(packet_.data(), packet_.size());
    if (marker_) {
        packet_[1] |= kMarkerBit;
        marker_ = false;
    }
    if (levelExtension_) {
        packet_[0] |= kExtensionBit;
        std::uint8_t* extension = packet_.data() + utils::rtp::kRtpFixedHeaderSize;
        utils::rtp::writeU16(extension, utils::rtp::kOneByteExtensionProfile);
        // The length counts 32-bit words after these first four bytes: one word holds the
        // element's header, its data byte and the padding.
        utils::rtp::writeU16(extension + 2, 1);
        // The low four bits hold the data length minus one, hence 0; id 1 gives 0x10.
        extension[4] = static_cast<std::uint8_t>(levelExtensionId_ << 4);  // one data byte
        // Voice at level 30 gives 0x9E.
        extension[5] = static_cast<std::uint8_t>((voice ? 0x80 : 0) | (levelDbov & 0x7F));
    }
    std::copy(payload.begin(), payload.end(), packet_.begin() + static_cast<std::ptrdiff_t>(header));
    session_->onPacketSent(packet_.data(), packet_.size(), captureMicros);
    // Wraps around at 32 bits, as RTP timestamps do.
    nextTimestamp_ += samples;
}

}  // namespace tlv::voice
