#pragma once

#include "tlv_sdk/voice/core/OpusCodec.h"

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace tlv::voice {

// Received Opus packets waiting for playout, in sequence order. It waits until its target
// delay is buffered, then gives 10 ms at a time: a missing packet is rebuilt from the next
// packet's in-band FEC when that one is there, else concealed. The target follows the
// arrival jitter, plus a delay that lip sync asks for; a buffer that stayed above it for a
// while drops its oldest packet, one short of it by more than a packet while lip sync holds
// audio back plays a concealed packet in between, and audio lip sync stops holding back is
// dropped. Audio that piled up while the playout device asked for nothing goes as fast as real
// time passes, so it plays at twice its speed, down to the target, lip sync's hold included.
class JitterBuffer {
public:
    static constexpr std::size_t kFrameSamples = 480;  // 10 ms at 48 kHz

    // False when the packet is a duplicate, too late or too far ahead. `length` 0: padding alone
    // (a sender probing the path), which holds its place in the numbering and plays nothing.
    bool insert(std::uint16_t sequenceNumber, std::uint32_t timestamp, const std::uint8_t* payload,
                std::size_t length, std::int64_t arrivalMicros);
    // 480 samples at 48 kHz; silence while waiting. `concealed` tells whether any were made up.
    // `sinceLastPullMs`: the real time since the previous pull.
    void pull(OpusFrameDecoder& decoder, std::vector<std::int16_t>& frame, bool& concealed, int sinceLastPullMs);
    // Audio held, in ms.
    int delayMs() const;
    int targetMs() const { return targetMs_; }
    // A shorter delay than before lets go of the audio held for the difference.
    void setLipSyncDelayMs(int delayMs);
    // The device asked for nothing for `stalledMs` while the audio kept coming: as much of the
    // buffer above the target is a backlog the listener should not hear late.
    void deviceStalled(int stalledMs);
    void reset();

private:
    struct Packet {
        std::uint32_t timestamp;
        std::vector<std::uint8_t> payload;
    };

    std::int64_t extend(std::uint16_t sequenceNumber) const;
    void updateJitter(std::uint32_t timestamp, std::int64_t arrivalMicros);
    void decodeNext(OpusFrameDecoder& decoder, bool& concealed);
    // The oldest packet of audio, in ms; dropOldest drops it with any padding before it.
    int oldestMs() const;
    int dropOldest();
    // The lowest levels seen, after `droppedMs` of the oldest audio went.
    void lowerLowestLevels(int droppedMs);
    void dropExcess();
    void shedDeviceBacklog(int sinceLastPullMs);
    // While lip sync holds audio back: the decoded audio stretched by a concealed packet when
    // the buffer is short of its target by more than one.
    void stretchForLipSync(OpusFrameDecoder& decoder, bool& concealed);
    // Drops the oldest packets for the audio lip sync no longer holds back.
    void releaseLipSyncHold();
    int playoutTargetMs() const { return targetMs_ + lipSyncDelayMs_; }
    int bufferedMs() const;

    std::map<std::int64_t, Packet> packets_;
    std::vector<std::int16_t> decoded_;
    std::vector<std::int16_t> scratch_;
    bool started_ = false;  // a first packet fixed the numbering
    bool playing_ = false;  // the target delay was reached
    std::int64_t highest_ = 0;
    std::int64_t next_ = 0;
    std::size_t lastFrameSamples_ = 960;
    int missesInRow_ = 0;
    double jitterMs_ = 0;
    bool haveTransit_ = false;
    double lastTransitMs_ = 0;
    int targetMs_ = 40;
    int framesSinceDrop_ = 0;
    int lowestBufferedMs_ = std::numeric_limits<int>::max();  // since the last look for excess
    int lastLowestBufferedMs_ = std::numeric_limits<int>::max();  // over the look before
    int lipSyncDelayMs_ = 0;
    int lipSyncReleaseMs_ = 0;  // held audio still to drop
    int deviceBacklogMs_ = 0;   // left by a stalled device, still to drop
    int shedAllowanceMs_ = 0;   // real time not yet matched by backlog dropped
};

}  // namespace tlv::voice
