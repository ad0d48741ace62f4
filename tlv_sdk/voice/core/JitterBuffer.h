#pragma once

#include "tlv_sdk/voice/core/OpusCodec.h"
#include "tlv_sdk/voice/core/PlayoutDecision.h"
#include "tlv_sdk/voice/core/TimeScaler.h"

#include <cstdint>
#include <map>
#include <vector>

namespace tlv::voice {

// Received Opus packets waiting for playout, in sequence order, and the playout of them 10 ms
// at a time as the playout decision chooses: played, time-compressed (pauses left out) or
// stretched, a missing packet rebuilt from the next packet's in-band FEC when that one is there,
// else concealed. The target delay follows the arrival jitter, plus a delay that lip sync asks
// for.
class JitterBuffer {
public:
    static constexpr std::size_t kFrameSamples = 480;  // 10 ms at 48 kHz

    // False when the packet is a duplicate, too late or too far ahead. `length` 0: padding alone
    // (a sender probing the path), which holds its place in the numbering and plays nothing.
    bool insert(std::uint16_t sequenceNumber, std::uint32_t timestamp, const std::uint8_t* payload,
                std::size_t length, std::int64_t arrivalMicros);
    // 480 samples at 48 kHz; silence while waiting. `concealed` tells whether any were made up.
    // `deviceStoodStillMs`: the playout device asked for nothing for that long before this pull,
    // 0 when it asked at its pace; the audio that came meanwhile is a backlog.
    void pull(OpusFrameDecoder& decoder, std::vector<std::int16_t>& frame, bool& concealed, int deviceStoodStillMs);
    // Audio held, in ms.
    int delayMs() const;
    int targetMs() const { return targetMs_; }
    void setLipSyncDelayMs(int delayMs) { lipSyncDelayMs_ = delayMs; }
    void reset();

private:
    struct Packet {
        std::uint32_t timestamp;
        std::vector<std::uint8_t> payload;
        std::size_t samples;  // 0 for padding
    };

    std::int64_t extend(std::uint16_t sequenceNumber) const;
    void updateJitter(std::uint32_t timestamp, std::int64_t arrivalMicros);
    void updateTarget();
    void forgetJitterSinceLastPull();
    void evictOverLimit();
    PlayoutSituation situation() const;
    // Drops the oldest audio as long as what stays reaches the target, and plays from there.
    void startAtTarget();
    // Decodes the next packet, or conceals it when it is missing, into the time scaler;
    // `catchingUp`, a pause goes unplayed while enough audio waits after it.
    void decodeNext(OpusFrameDecoder& decoder, bool& concealed, bool catchingUp);
    int playoutTargetMs() const { return targetMs_ + lipSyncDelayMs_; }
    // The audio in the packets, and while playing, in those still missing before the newest:
    // concealed, they take their time too.
    int bufferedMs() const;

    std::map<std::int64_t, Packet> packets_;
    std::size_t bufferedSamples_ = 0;  // of the audio in packets_
    TimeScaler scaler_;
    PlayoutDecision decision_;
    std::vector<std::int16_t> scratch_;
    bool started_ = false;  // a first packet fixed the numbering
    bool playing_ = false;
    std::int64_t highest_ = 0;
    std::int64_t next_ = 0;
    std::size_t lastFrameSamples_ = 960;
    int missesInRow_ = 0;
    // Made up while the next packet was awaited, nothing after it come: it stands in for that
    // packet should a later one show it lost.
    std::size_t concealedAheadSamples_ = 0;
    double jitterMs_ = 0;
    double jitterAtLastPullMs_ = 0;
    bool pulled_ = false;  // since the numbering was fixed
    bool haveTransit_ = false;
    double lastTransitMs_ = 0;
    int targetMs_ = 40;
    int lipSyncDelayMs_ = 0;
};

}  // namespace tlv::voice
