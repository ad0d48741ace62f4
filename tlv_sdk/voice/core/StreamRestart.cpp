#include "tlv_sdk/voice/core/StreamRestart.h"

#include "tlv_sdk/voice/core/CodecTable.h"

namespace tlv::voice {
namespace {

constexpr int kMaxDropout = 3000;   // packets lost in a row, at most
constexpr int kMaxMisorder = 100;   // 2 s of packets: any later is of no use to playout
constexpr std::int64_t kMaxPacketSamples = kOpusRateHz * 120 / 1000;
// Room for a sender's clock running ahead of ours, and for the arrival times' own jitter.
constexpr std::int64_t kTimestampSlack = kOpusRateHz;

}  // namespace

// A later number carries a time no earlier than the newest, and no later than its packets and
// the time since the newest came account for (a sender quiet for a while numbers on, its clock
// running); an earlier number carries an earlier time, no earlier than its packets account for.
bool StreamRestart::explained(std::uint16_t sequenceNumber, std::uint32_t timestamp, std::int64_t arrivalMicros) const {
    const int ahead = static_cast<std::int16_t>(sequenceNumber - newest_->sequenceNumber);
    const std::int64_t later = static_cast<std::int32_t>(timestamp - newest_->timestamp);
    if (ahead > 0) {
        const std::int64_t sinceNewest = (arrivalMicros - newest_->arrivalMicros) * kOpusRateHz / 1000000;
        return ahead <= kMaxDropout && later >= 0 && later <= ahead * kMaxPacketSamples + sinceNewest + kTimestampSlack;
    }
    return -ahead <= kMaxMisorder && later <= 0 && -later <= -ahead * kMaxPacketSamples + kTimestampSlack;
}

StreamRestart::Verdict StreamRestart::check(std::uint16_t sequenceNumber, std::uint32_t timestamp,
                                            std::int64_t arrivalMicros) {
    const std::optional<Newest> held = heldBack_;
    heldBack_.reset();
    if (held && sequenceNumber == static_cast<std::uint16_t>(held->sequenceNumber + 1)) {
        takeAsNewest(sequenceNumber, timestamp, arrivalMicros);
        return Verdict::Restarted;
    }
    if (newest_ && !explained(sequenceNumber, timestamp, arrivalMicros)) {
        heldBack_ = Newest{sequenceNumber, timestamp, arrivalMicros};
        return Verdict::HeldBack;
    }
    if (!newest_ || static_cast<std::int16_t>(sequenceNumber - newest_->sequenceNumber) > 0) {
        takeAsNewest(sequenceNumber, timestamp, arrivalMicros);
    }
    return Verdict::InStream;
}

void StreamRestart::takeAsNewest(std::uint16_t sequenceNumber, std::uint32_t timestamp, std::int64_t arrivalMicros) {
    newest_ = Newest{sequenceNumber, timestamp, arrivalMicros};
}

void StreamRestart::reset() {
    newest_.reset();
    heldBack_.reset();
}

}  // namespace tlv::voice
