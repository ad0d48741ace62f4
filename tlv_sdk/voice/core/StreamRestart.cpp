#include "tlv_sdk/voice/core/StreamRestart.h"

#include "tlv_sdk/voice/core/CodecTable.h"

namespace tlv::voice {
namespace {

// 2 s of audio: any later is of no use to playout.
constexpr std::int64_t kMaxMisorderSamples = 2 * kOpusRateHz;
// Room for a sender's clock running ahead of ours, and for the arrival times' own jitter.
constexpr std::int64_t kTimestampSlack = kOpusRateHz;

}  // namespace

// A timestamp no earlier than misordered packets reach back, and no later than the time since
// the newest came accounts for (a sender quiet for a while, its clock running).
bool StreamRestart::explained(std::uint32_t timestamp, std::int64_t arrivalMicros) const {
    const std::int64_t later = static_cast<std::int32_t>(timestamp - newest_->timestamp);
    const std::int64_t sinceNewest = (arrivalMicros - newest_->arrivalMicros) * kOpusRateHz / 1000000;
    return later >= -kMaxMisorderSamples && later <= sinceNewest + kTimestampSlack;
}

StreamRestart::Verdict StreamRestart::check(std::uint16_t sequenceNumber, std::uint32_t timestamp,
                                            std::int64_t arrivalMicros) {
    const std::optional<Newest> held = heldBack_;
    heldBack_.reset();
    const std::int64_t afterHeld = held ? static_cast<std::int32_t>(timestamp - held->timestamp) : -1;
    if (held && sequenceNumber == static_cast<std::uint16_t>(held->sequenceNumber + 1) && afterHeld >= 0 &&
        afterHeld <= kTimestampSlack) {
        takeAsNewest(sequenceNumber, timestamp, arrivalMicros);
        return Verdict::Restarted;
    }
    if (newest_ && !explained(timestamp, arrivalMicros)) {
        heldBack_ = Newest{sequenceNumber, timestamp, arrivalMicros};
        return Verdict::HeldBack;
    }
    if (!newest_ || static_cast<std::int32_t>(timestamp - newest_->timestamp) >= 0) {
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
