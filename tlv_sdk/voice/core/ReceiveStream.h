#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"
#include "tlv_sdk/voice/core/AudioProcessor.h"
#include "tlv_sdk/voice/core/JitterBuffer.h"
#include "tlv_sdk/voice/core/OpusCodec.h"
#include "tlv_sdk/voice/core/StreamRestart.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tlv::voice {

// The receiving half of a channel: payload types it decodes, the jitter buffer, the decoder,
// and the voice activity of what it plays. A sender that starts its numbering and timestamps
// over is played on after what still waits, and its receive statistics start over.
class ReceiveStream {
public:
    using Clock = std::function<std::int64_t()>;  // monotonic, µs, for arrivals

    explicit ReceiveStream(Clock clock = {});

    // Decode `codec` (Opus) when it arrives under its payload type.
    void setPayloadType(const CodecInst& codec);
    // False when the packet is not RTP of a known payload type. Padding alone is taken: it
    // holds its place in the numbering.
    // Arrival is timed on the playout clock: jitter is what the playout sees.
    bool onRtp(const std::uint8_t* packet, std::size_t length);
    // 480 samples at 48 kHz for playout; with `detectVoice`, returns the frame's voice decision.
    // `deviceStoodStillMs`: the playout device asked for nothing for that long before.
    bool pull(std::vector<std::int16_t>& frame, bool detectVoice, int deviceStoodStillMs);
    void reset();

    int delayMs() const { return jitterBuffer_.delayMs(); }
    void setLipSyncDelayMs(int delayMs) { jitterBuffer_.setLipSyncDelayMs(delayMs); }
    // Receiver reports about the sender through `sender`, or none when empty.
    void setRtcpSender(std::uint32_t localSsrc, utils::rtp::RtpSession::PacketSender sender);

private:
    void take(const std::uint8_t* packet, std::size_t length);

    std::map<int, int> channelsByPayloadType_;
    std::unique_ptr<OpusFrameDecoder> decoder_;
    JitterBuffer jitterBuffer_;
    std::unique_ptr<AudioProcessor> voiceDetector_;
    std::shared_ptr<utils::rtp::RtpSession> rtcp_;
    std::uint32_t localSsrc_ = 0;
    bool remoteKnown_ = false;
    std::int64_t playoutClockMicros_ = 0;
    const Clock clock_;
    StreamRestart restart_;
    std::vector<std::uint8_t> heldBack_;  // the packet the restart check holds back
};

}  // namespace tlv::voice
