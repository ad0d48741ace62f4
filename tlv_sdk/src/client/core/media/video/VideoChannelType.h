#pragma once

#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializer.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializer.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoder.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoder.h"

#include <cstdint>
#include <memory>

namespace tlv::media::video {

// The codec family of a video channel: where both halves get their encoder, decoder, RTP
// payload format and payload types. Every create call makes a new object.
class VideoChannelType {
public:
    virtual ~VideoChannelType() = default;

    virtual std::shared_ptr<VideoEncoder> createEncoder() = 0;
    virtual std::shared_ptr<VideoDecoder> createDecoder() = 0;
    virtual std::shared_ptr<RtpPayloadSerializer> createRtpPayloadSerializer() = 0;
    virtual std::shared_ptr<RtpPayloadDeserializer> createRtpPayloadDeserializer() = 0;
    virtual std::uint8_t getRedPayloadType() const = 0;
    virtual std::uint8_t getPayloadType() const = 0;
    virtual std::uint8_t getFecPayloadType() const = 0;
};

}  // namespace tlv::media::video
