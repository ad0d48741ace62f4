#include "tlv_sdk/voice/core/JitterBuffer.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlv::voice {
namespace {

constexpr std::size_t kMaxPackets = 100;     // 2 s of 20 ms packets
constexpr std::int64_t kMaxAhead = 3000;     // further ahead is a new numbering
constexpr int kMinTargetMs = 40;             // two packets: the next one's FEC is at hand
constexpr int kMaxTargetMs = 300;
constexpr int kFramesBetweenDrops = 20;      // 200 ms
// A device that asks for several frames at once still sheds at its pace; a pull that came late
// drops no lump at once.
constexpr int kMaxShedAllowanceMs = 100;
constexpr int kConcealedMissesBeforeWaiting = 5;

std::size_t samplesOf(const std::vector<std::uint8_t>& payload) {
    // Padding alone: nothing for Opus to read, and no pointer it may be given.
    if (payload.empty()) {
        return 0;
    }
    const int samples = opus_packet_get_nb_samples(payload.data(), static_cast<opus_int32>(payload.size()), kOpusRateHz);
    return samples > 0 ? static_cast<std::size_t>(samples) : 0;
}

}  // namespace

std::int64_t JitterBuffer::extend(std::uint16_t sequenceNumber) const {
    return highest_ + static_cast<std::int16_t>(sequenceNumber - static_cast<std::uint16_t>(highest_));
}

bool JitterBuffer::insert(std::uint16_t sequenceNumber, std::uint32_t timestamp, const std::uint8_t* payload,
                          std::size_t length, std::int64_t arrivalMicros) {
    std::vector<std::uint8_t> bytes(payload, payload + length);
    const std::size_t samples = samplesOf(bytes);
    if (length != 0 && samples == 0) {
        return false;
    }
    std::int64_t extended = started_ ? extend(sequenceNumber) : sequenceNumber;
    if (!started_ || extended > highest_ + kMaxAhead) {
        reset();
        started_ = true;
        highest_ = next_ = extended = sequenceNumber;
    }
    if (extended < next_ || packets_.count(extended) != 0) {
        return false;
    }
    highest_ = std::max(highest_, extended);
    // Padding carries no time of its own: probes come in bursts, stamped as the audio before.
    if (length != 0) {
        updateJitter(timestamp, arrivalMicros);
        lastFrameSamples_ = samples;
    }
    packets_.emplace(extended, Packet{timestamp, std::move(bytes)});
    while (packets_.size() > kMaxPackets) {
        packets_.erase(packets_.begin());
    }
    return true;
}

void JitterBuffer::updateJitter(std::uint32_t timestamp, std::int64_t arrivalMicros) {
    const double transitMs = static_cast<double>(arrivalMicros) / 1000.0 - static_cast<double>(timestamp) / 48.0;
    if (haveTransit_) {
        double difference = std::fabs(transitMs - lastTransitMs_);
        difference = std::min(difference, double{kMaxTargetMs});
        jitterMs_ += (difference - jitterMs_) / 16.0;
    }
    haveTransit_ = true;
    lastTransitMs_ = transitMs;
    targetMs_ = std::clamp(static_cast<int>(20 + 3 * jitterMs_), kMinTargetMs, kMaxTargetMs);
}

void JitterBuffer::pull(OpusFrameDecoder& decoder, std::vector<std::int16_t>& frame, bool& concealed,
                        int sinceLastPullMs) {
    concealed = false;
    frame.assign(kFrameSamples, 0);
    if (!playing_) {
        if (packets_.empty() || bufferedMs() < playoutTargetMs()) {
            return;
        }
        playing_ = true;
        next_ = packets_.begin()->first;
        missesInRow_ = 0;
    }
    dropExcess();
    shedDeviceBacklog(sinceLastPullMs);
    releaseLipSyncHold();
    stretchForLipSync(decoder, concealed);
    while (playing_ && decoded_.size() < kFrameSamples) {
        decodeNext(decoder, concealed);
    }
    if (decoded_.size() >= kFrameSamples) {
        std::copy(decoded_.begin(), decoded_.begin() + kFrameSamples, frame.begin());
        decoded_.erase(decoded_.begin(), decoded_.begin() + kFrameSamples);
    }
}

void JitterBuffer::decodeNext(OpusFrameDecoder& decoder, bool& concealed) {
    while (!packets_.empty() && packets_.begin()->first < next_) {
        packets_.erase(packets_.begin());
    }
    bool ok = false;
    auto current = packets_.find(next_);
    if (current != packets_.end() && current->second.payload.empty()) {
        packets_.erase(current);
        missesInRow_ = 0;
        ++next_;
        return;
    }
    if (current != packets_.end()) {
        const std::size_t samples = samplesOf(current->second.payload);
        ok = decoder.decode(current->second.payload.data(), current->second.payload.size(), samples, scratch_);
        packets_.erase(current);
        missesInRow_ = 0;
    } else if (packets_.empty() && ++missesInRow_ > kConcealedMissesBeforeWaiting) {
        // The sender went quiet (hold, stop): wait for the target delay again.
        playing_ = false;
        decoded_.clear();
        return;
    } else {
        auto following = packets_.find(next_ + 1);
        ok = following != packets_.end() && !following->second.payload.empty()
                 ? decoder.decodeFec(following->second.payload.data(), following->second.payload.size(),
                                     lastFrameSamples_, scratch_)
                 : decoder.conceal(lastFrameSamples_, scratch_);
        concealed = true;
    }
    if (!ok) {
        scratch_.assign(lastFrameSamples_, 0);
    }
    decoded_.insert(decoded_.end(), scratch_.begin(), scratch_.end());
    ++next_;
}

void JitterBuffer::dropExcess() {
    // The lowest level over a while, not the level now: a burst that only makes up for late
    // packets is gone by the next dip, audio the buffer never dips into is delay for nothing.
    lowestBufferedMs_ = std::min(lowestBufferedMs_, bufferedMs());
    if (++framesSinceDrop_ < kFramesBetweenDrops) {
        return;
    }
    // Dropping the oldest packet must not take the lowest level below the target either.
    const bool excess = packets_.size() > 1 && lowestBufferedMs_ - oldestMs() >= playoutTargetMs();
    framesSinceDrop_ = 0;
    lastLowestBufferedMs_ = lowestBufferedMs_;
    lowestBufferedMs_ = std::numeric_limits<int>::max();
    if (excess) {
        lowerLowestLevels(dropOldest());
    }
}

void JitterBuffer::lowerLowestLevels(int droppedMs) {
    for (int* lowest : {&lastLowestBufferedMs_, &lowestBufferedMs_}) {
        if (*lowest != std::numeric_limits<int>::max()) {
            *lowest -= droppedMs;
        }
    }
}

int JitterBuffer::oldestMs() const {
    for (const auto& entry : packets_) {
        if (!entry.second.payload.empty()) {
            return static_cast<int>(samplesOf(entry.second.payload) / 48);
        }
    }
    return 0;
}

int JitterBuffer::dropOldest() {
    int droppedMs = 0;
    while (packets_.size() > 1 && droppedMs == 0) {
        droppedMs = static_cast<int>(samplesOf(packets_.begin()->second.payload) / 48);
        packets_.erase(packets_.begin());
    }
    next_ = packets_.begin()->first;
    return droppedMs;
}

void JitterBuffer::deviceStalled(int stalledMs) {
    deviceBacklogMs_ += std::max(0, stalledMs);
}

void JitterBuffer::shedDeviceBacklog(int sinceLastPullMs) {
    // Only audio above the target is backlog: what lip sync holds back is part of the target,
    // and what the device already drained itself, by asking faster, is gone.
    deviceBacklogMs_ = std::min(deviceBacklogMs_, std::max(0, delayMs() - playoutTargetMs()));
    if (deviceBacklogMs_ == 0) {
        shedAllowanceMs_ = 0;
        return;
    }
    // As much dropped as real time passes, besides what is played: twice the speed for the
    // listener, whether the device asks 10 ms at a time or in lumps.
    shedAllowanceMs_ = std::min(shedAllowanceMs_ + std::max(0, sinceLastPullMs), kMaxShedAllowanceMs);
    // Down to where dropping excess would leave it, by the lowest level of late: a device that
    // asks in lumps dips below the level seen as it asks.
    const int packetMs = oldestMs();
    const int lowestMs = std::min({lastLowestBufferedMs_, lowestBufferedMs_, bufferedMs()});
    if (packets_.size() > 1 && packetMs > 0 && shedAllowanceMs_ >= packetMs &&
        lowestMs - packetMs >= playoutTargetMs()) {
        shedAllowanceMs_ -= packetMs;
        const int droppedMs = dropOldest();
        lowerLowestLevels(droppedMs);
        deviceBacklogMs_ = std::max(0, deviceBacklogMs_ - droppedMs);
    }
}

void JitterBuffer::stretchForLipSync(OpusFrameDecoder& decoder, bool& concealed) {
    const int packetMs = static_cast<int>(lastFrameSamples_ / 48);
    if (lipSyncDelayMs_ == 0 || delayMs() + packetMs >= playoutTargetMs()) {
        return;
    }
    if (!decoder.conceal(lastFrameSamples_, scratch_)) {
        scratch_.assign(lastFrameSamples_, 0);
    }
    decoded_.insert(decoded_.end(), scratch_.begin(), scratch_.end());
    concealed = true;
}

void JitterBuffer::setLipSyncDelayMs(int delayMs) {
    lipSyncReleaseMs_ = std::max(0, lipSyncReleaseMs_ + lipSyncDelayMs_ - delayMs);
    lipSyncDelayMs_ = delayMs;
}

void JitterBuffer::releaseLipSyncHold() {
    while (packets_.size() > 1) {
        const int packetMs = oldestMs();
        if (lipSyncReleaseMs_ < packetMs || bufferedMs() - packetMs < playoutTargetMs()) {
            break;
        }
        lipSyncReleaseMs_ -= dropOldest();
    }
    if (delayMs() <= playoutTargetMs()) {
        lipSyncReleaseMs_ = 0;
    }
}

int JitterBuffer::bufferedMs() const {
    std::size_t samples = 0;
    for (const auto& entry : packets_) {
        samples += samplesOf(entry.second.payload);
    }
    return static_cast<int>(samples / 48);
}

int JitterBuffer::delayMs() const {
    return bufferedMs() + static_cast<int>(decoded_.size() / 48);
}

void JitterBuffer::reset() {
    packets_.clear();
    decoded_.clear();
    started_ = false;
    playing_ = false;
    missesInRow_ = 0;
    haveTransit_ = false;
    jitterMs_ = 0;
    targetMs_ = kMinTargetMs;
    deviceBacklogMs_ = 0;
}

}  // namespace tlv::voice
