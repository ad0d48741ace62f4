/*
 * Supplies the VP8 encoder, decoder and RTP payload converters behind the VideoChannelType
 * interface, so a caller can build streams without naming the codec. Each call makes a new object
 * and keeps no reference to it.
 */
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"

#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

namespace tlv::media::video {

std::shared_ptr<VideoEncoder> VideoChannelVP8::createEncoder() { return std::make_shared<VideoEncoderVP8>(); }

// The new decoder has no libvpx codec open yet: init() must run before the first decode().
std::shared_ptr<VideoDecoder> VideoChannelVP8::createDecoder() { return std::make_shared<VideoDecoderVP8>(); }

std::shared_ptr<RtpPayloadSerializer> VideoChannelVP8::createRtpPayloadSerializer() {
    return std::make_shared<RtpPayloadSerializerVP8>();
}

std::shared_ptr<RtpPayloadDeserializer> VideoChannelVP8::createRtpPayloadDeserializer() {
    return std::make_shared<RtpPayloadDeserializerVP8>();
}

}  // namespace tlv::media::video
