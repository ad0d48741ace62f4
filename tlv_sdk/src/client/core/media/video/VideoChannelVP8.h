/*
 * Ties the codec-neutral channel type to VP8 by pairing the factories for its codec and RTP
 * payload objects with fixed payload type numbers.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/video/VideoChannelType.h"

namespace tlv::media::video {

// VP8 with its RTP payload format; media, redundant-encoding and FEC payload types 100, 116, 117.
class VideoChannelVP8 : public VideoChannelType {
public:
    // These three lie in 96 to 127, RTP's dynamic range, so both ends must agree on them, and they
    // must differ for packets to be told apart.
    static constexpr std::uint8_t kPayloadType = 100;
    static constexpr std::uint8_t kRedPayloadType = 116;
    static constexpr std::uint8_t kFecPayloadType = 117;

    std::shared_ptr<VideoEncoder> createEncoder() override;
    std::shared_ptr<VideoDecoder> createDecoder() override;
    std::shared_ptr<RtpPayloadSerializer> createRtpPayloadSerializer() override;
    std::shared_ptr<RtpPayloadDeserializer> createRtpPayloadDeserializer() override;
    std::uint8_t getRedPayloadType() const override { return kRedPayloadType; }
    std::uint8_t getPayloadType() const override { return kPayloadType; }
    std::uint8_t getFecPayloadType() const override { return kFecPayloadType; }
};

}  // namespace tlv::media::video
