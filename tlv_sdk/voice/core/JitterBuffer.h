#pragma once

#include "tlv_sdk/voice/core/ArrivalDelays.h"
#include "tlv_sdk/voice/core/OpusCodec.h"
#include "tlv_sdk/voice/core/PlayoutDecision.h"
#include "tlv_sdk/voice/core/TimeScaler.h"

#include <cstdint>
#include <map>
#include <vector>

namespace tlv::voice {

// Received Opus packets waiting for playout, placed by their RTP timestamps, and the playout of
// them 10 ms at a time as the playout decision chooses: played, time-compressed or stretched, a
// missing packet rebuilt from the next packet's in-band FEC when that one is there, else
// concealed. Sequence numbers only tell whether packets were lost: a hole in the timestamps
// whose numbers follow on is the sender's pause, a jump in the numbers whose timestamps go on a
// renumbering. Audio that comes late is played late and caught up; only audio from before what
// was played goes. The target delay follows the arrival delays, plus a delay lip sync asks for.
class JitterBuffer {
public:
    static constexpr std::size_t kFrameSamples = 480;  // 10 ms at 48 kHz

    // False when the packet is a duplicate or comes after its time was played. `length` 0:
    // padding alone (a sender probing the path), which holds its place in the numbering and
    // plays nothing.
    bool insert(std::uint16_t sequenceNumber, std::uint32_t timestamp, const std::uint8_t* payload,
                std::size_t length, std::int64_t arrivalMicros);
    // Whether the packet inserted last was the newest and numbered apart from the one before,
    // its timestamp going on: the numbers between were never sent.
    bool renumbered() const { return renumbered_; }
    // The sender started over with numbers and timestamps: its next packet follows the audio
    // held, or starts playout anew when none is.
    void startNewStream();
    // 480 samples at 48 kHz; silence while waiting. `concealed` tells whether any were made up.
    // `deviceStoodStillMs`: the playout device asked for nothing for that long before this pull,
    // 0 when it asked at its pace; the audio that came meanwhile is a backlog.
    void pull(OpusFrameDecoder& decoder, std::vector<std::int16_t>& frame, bool& concealed, int deviceStoodStillMs);
    // Audio held, in ms.
    int delayMs() const;
    int targetMs() const { return delays_.targetMs(); }
    void setLipSyncDelayMs(int delayMs) { lipSyncDelayMs_ = delayMs; }
    void reset();

private:
    struct Packet {
        std::int64_t sequence;  // extended
        std::vector<std::uint8_t> payload;
        std::size_t samples;
    };

    std::int64_t extendSequence(std::uint16_t sequenceNumber) const;
    std::int64_t extendTimestamp(std::uint32_t timestamp) const;
    void evictOverLimit();
    PlayoutSituation situation() const;
    // Drops the oldest audio as long as what stays reaches the target, and plays from there, or
    // from the start of the word that cut falls in.
    void startAtTarget();
    // The first packet of the sound `at` is in, when it begins shortly before; else `at`.
    std::map<std::int64_t, Packet>::iterator onsetOfSoundAt(std::map<std::int64_t, Packet>::iterator at);
    // The time from what plays next to the first packet held; 0 when none is held or it is due.
    std::int64_t holeAhead() const;
    // Whether packets were lost in the hole ahead: numbers are missing there.
    bool lossAhead() const;
    // The first packet held is what plays next, what was made up standing in for any hole.
    bool firstIsDue() const;
    // Decodes the audio next due, or conceals it when it is missing, into the time scaler, as
    // the decision has it for the pull's `action`.
    void decodeNext(OpusFrameDecoder& decoder, bool& concealed, PlayoutAction action);
    int playoutTargetMs() const { return delays_.targetMs() + lipSyncDelayMs_; }
    // The audio from what plays next to the end of the newest, less the hole before the first
    // held that was made up already: concealed, holes take their time too.
    int bufferedMs() const;

    std::map<std::int64_t, Packet> packets_;  // by extended timestamp
    std::size_t bufferedSamples_ = 0;         // of the audio in packets_
    TimeScaler scaler_;
    PlayoutDecision decision_;
    ArrivalDelays delays_;
    std::vector<std::int16_t> scratch_;
    bool started_ = false;  // a first packet fixed numbers and timeline
    bool playing_ = false;
    bool newStream_ = false;  // the next packet's timestamps and numbers start over
    bool renumbered_ = false;
    std::uint32_t timestampOffset_ = 0;  // of a stream that started over, onto the timeline
    std::int64_t newestSequence_ = 0;    // of the newest packet, padding too
    std::int64_t newestTimestamp_ = 0;   // of the newest audio
    std::int64_t newestEnd_ = 0;         // where its audio ends
    std::int64_t next_ = 0;              // the timestamp of the audio next due
    std::int64_t lastPlayedSequence_ = 0;
    std::size_t lastFrameSamples_ = 960;
    int missesInRow_ = 0;
    // Made up while the audio next due was awaited, nothing after it come: it stands in for
    // that audio should a later packet show it lost, or the sender paused.
    std::int64_t concealedAheadSamples_ = 0;
    bool pulled_ = false;  // since the numbering was fixed
    std::size_t arrivalsSincePull_ = 0;
    int lipSyncDelayMs_ = 0;
};

}  // namespace tlv::voice
