#pragma once

#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::voice {

// Wraps encoded frames in RTP: continuous sequence numbers, timestamps advancing by each
// frame's samples, the marker on the first packet of a talk spurt and, when enabled, the
// RFC 6464 audio-level element in a one-byte header extension. Sender reports go out
// through the RTCP sender when one is set.
class AudioRtpPacketizer {
public:
    using PacketSender = utils::rtp::RtpSession::PacketSender;

    AudioRtpPacketizer(std::uint8_t payloadType, std::uint32_t ssrc, PacketSender rtpSender);

    void setAudioLevelExtension(bool enabled, std::uint8_t id);
    void setRtcpSender(PacketSender sender);
    // The next packet starts a talk spurt.
    void markTalkSpurt() { marker_ = true; }

    // `levelDbov` 0..127; `voice` sets the extension's V bit.
    void send(const std::vector<std::uint8_t>& payload, std::uint32_t samples, std::uint8_t levelDbov, bool voice,
              std::int64_t captureMicros);

private:
    std::shared_ptr<utils::rtp::RtpSession> session_;
    std::uint32_t nextTimestamp_;
    bool marker_ = true;
    bool levelExtension_ = false;
    std::uint8_t levelExtensionId_ = 1;
    std::vector<std::uint8_t> packet_;
};

}  // namespace tlv::voice
