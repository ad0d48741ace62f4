#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"
#include "tlv_sdk/voice/core/AudioRtpPacketizer.h"
#include "tlv_sdk/voice/core/OpusCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tlv::voice {

// The sending half of a channel: 10 ms frames gathered into 20 ms, Opus-encoded, packetized.
class SendStream {
public:
    SendStream(const CodecInst& codec, std::uint32_t ssrc, AudioRtpPacketizer::PacketSender rtpSender);

    AudioRtpPacketizer& packetizer() { return *packetizer_; }
    // A stream that stopped or was held starts a new talk spurt and a fresh 20 ms frame.
    void restart();
    // 480 samples at 48 kHz with their voice decision and RFC 6464 level.
    void onFrame(const std::vector<std::int16_t>& frame, bool voice, std::uint8_t levelDbov, std::int64_t captureMicros);

private:
    std::unique_ptr<OpusFrameEncoder> encoder_;
    std::unique_ptr<AudioRtpPacketizer> packetizer_;
    std::vector<std::int16_t> pending_;
    bool voice_ = false;
    std::uint8_t levelDbov_ = 127;
};

}  // namespace tlv::voice
