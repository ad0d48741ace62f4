#include "tlv_sdk/voice/core/JitterBuffer.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>

namespace tlv::voice {
namespace {

constexpr std::size_t kMaxBufferedSamples = 3 * kOpusRateHz;  // 3 s of audio
constexpr std::int64_t kMaxAhead = 3000;     // further ahead is no packet of this stream
constexpr int kMinTargetMs = 40;             // two packets: the next one's FEC is at hand
constexpr int kMaxTargetMs = 300;
constexpr int kConcealedMissesBeforeWaiting = 5;
// Below about -40 dBFS a packet is a pause: catching up, it goes whole, as no word is in it.
constexpr double kPauseRms = 300;

bool isPause(const std::vector<std::int16_t>& samples) {
    double energy = 0;
    for (const std::int16_t sample : samples) {
        energy += static_cast<double>(sample) * sample;
    }
    return samples.empty() || std::sqrt(energy / static_cast<double>(samples.size())) < kPauseRms;
}

// Padding alone has no samples; opus is never handed its empty payload.
std::size_t samplesOf(const std::uint8_t* payload, std::size_t length) {
    if (length == 0) {
        return 0;
    }
    const int samples = opus_packet_get_nb_samples(payload, static_cast<opus_int32>(length), kOpusRateHz);
    return samples > 0 ? static_cast<std::size_t>(samples) : 0;
}

}  // namespace

std::int64_t JitterBuffer::extend(std::uint16_t sequenceNumber) const {
    return highest_ + static_cast<std::int16_t>(sequenceNumber - static_cast<std::uint16_t>(highest_));
}

bool JitterBuffer::insert(std::uint16_t sequenceNumber, std::uint32_t timestamp, const std::uint8_t* payload,
                          std::size_t length, std::int64_t arrivalMicros) {
    const std::size_t samples = samplesOf(payload, length);
    if (length != 0 && samples == 0) {
        return false;
    }
    std::int64_t extended = started_ ? extend(sequenceNumber) : sequenceNumber;
    if (!started_) {
        started_ = true;
        highest_ = next_ = extended;
    }
    if (extended < next_ || extended > highest_ + kMaxAhead || packets_.count(extended) != 0) {
        return false;
    }
    if (extended > highest_) {
        decision_.arrived(static_cast<int>((extended - highest_ - 1) * static_cast<std::int64_t>(lastFrameSamples_) / 48));
        highest_ = extended;
    }
    // Padding carries no time of its own: probes come in bursts, stamped as the audio before.
    if (length != 0) {
        updateJitter(timestamp, arrivalMicros);
        lastFrameSamples_ = samples;
    }
    packets_.emplace(extended, Packet{timestamp, std::vector<std::uint8_t>(payload, payload + length), samples});
    bufferedSamples_ += samples;
    evictOverLimit();
    return true;
}

void JitterBuffer::evictOverLimit() {
    // Only audio counts: padding never pushes audio out, and goes with the audio after it.
    while (bufferedSamples_ > kMaxBufferedSamples) {
        bufferedSamples_ -= packets_.begin()->second.samples;
        packets_.erase(packets_.begin());
        next_ = std::max(next_, packets_.begin()->first);
    }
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
    updateTarget();
}

void JitterBuffer::updateTarget() {
    targetMs_ = std::clamp(static_cast<int>(20 + 3 * jitterMs_), kMinTargetMs, kMaxTargetMs);
}

void JitterBuffer::forgetJitterSinceLastPull() {
    jitterMs_ = jitterAtLastPullMs_;
    haveTransit_ = false;
    updateTarget();
}

PlayoutSituation JitterBuffer::situation() const {
    PlayoutSituation now;
    now.playing = playing_;
    now.levelMs = delayMs();
    now.targetMs = playoutTargetMs();
    // What the time scaler holds counts: played at speed 1, it all comes out.
    now.nextReady = scaler_.waitingMs() * 48 >= kFrameSamples || packets_.count(next_) != 0;
    now.senderQuiet = packets_.empty() && missesInRow_ >= kConcealedMissesBeforeWaiting;
    return now;
}

void JitterBuffer::pull(OpusFrameDecoder& decoder, std::vector<std::int16_t>& frame, bool& concealed,
                        int deviceStoodStillMs) {
    concealed = false;
    frame.assign(kFrameSamples, 0);
    // Arrivals while the device asked for nothing were timed on a playout clock that stood still:
    // they tell nothing of the jitter playout sees.
    if (deviceStoodStillMs > 0 || !pulled_) {
        forgetJitterSinceLastPull();
    }
    pulled_ = true;
    jitterAtLastPullMs_ = jitterMs_;
    if (deviceStoodStillMs > 0) {
        decision_.deviceStalled();
    }
    const PlayoutChoice choice = decision_.next(situation());
    switch (choice.action) {
    case PlayoutAction::Wait:
        if (playing_) {
            playing_ = false;
            scaler_.clear();
        }
        return;
    case PlayoutAction::StartOver:
        startAtTarget();
        break;
    case PlayoutAction::Conceal:
    case PlayoutAction::Play:
    case PlayoutAction::Faster:
    case PlayoutAction::Slower:
        break;
    }
    scaler_.setSpeed(choice.speed);
    std::size_t filled = 0;
    while (filled < kFrameSamples) {
        filled += scaler_.read(frame.data() + filled, kFrameSamples - filled);
        if (filled == kFrameSamples) {
            break;
        }
        // Time-scaled, what the scaler holds comes out only as more goes in: with the next
        // packet not here, it plays out at speed 1 before anything is made up.
        if (scaler_.speed() != 1.0 && packets_.count(next_) == 0) {
            scaler_.setSpeed(1.0);
        } else {
            decodeNext(decoder, concealed, choice.action == PlayoutAction::Faster);
        }
    }
}

void JitterBuffer::startAtTarget() {
    // Nothing was heard yet: audio that waited longer than the target would only ever be late.
    while (!packets_.empty() && bufferedMs() - static_cast<int>(packets_.begin()->second.samples / 48) >= playoutTargetMs()) {
        bufferedSamples_ -= packets_.begin()->second.samples;
        packets_.erase(packets_.begin());
    }
    while (!packets_.empty() && packets_.begin()->second.samples == 0) {
        packets_.erase(packets_.begin());
    }
    playing_ = true;
    next_ = packets_.begin()->first;
    missesInRow_ = 0;
    concealedAheadSamples_ = 0;
    scaler_.clear();
}

void JitterBuffer::decodeNext(OpusFrameDecoder& decoder, bool& concealed, bool catchingUp) {
    // Packets a later one showed lost while their time was made up already, awaited as late.
    while (concealedAheadSamples_ >= lastFrameSamples_ && next_ <= highest_ && packets_.count(next_) == 0) {
        concealedAheadSamples_ -= lastFrameSamples_;
        ++next_;
    }
    while (!packets_.empty() && packets_.begin()->first < next_) {
        bufferedSamples_ -= packets_.begin()->second.samples;
        packets_.erase(packets_.begin());
    }
    auto current = packets_.find(next_);
    // With nothing after it come yet the packet is late rather than lost: it plays when it comes,
    // and what is concealed meanwhile adds to the delay.
    const bool late = current == packets_.end() && next_ > highest_;
    if (late) {
        concealedAheadSamples_ += lastFrameSamples_;
    } else {
        ++next_;
    }
    if (current != packets_.end() && current->second.samples == 0) {
        packets_.erase(current);
        missesInRow_ = 0;
        return;
    }
    bool ok = false;
    if (current != packets_.end()) {
        const Packet& packet = current->second;
        ok = decoder.decode(packet.payload.data(), packet.payload.size(), packet.samples, scratch_);
        bufferedSamples_ -= packet.samples;
        packets_.erase(current);
        missesInRow_ = 0;
        concealedAheadSamples_ = 0;
        if (ok && catchingUp && bufferedMs() >= playoutTargetMs() && isPause(scratch_)) {
            return;
        }
    } else {
        ++missesInRow_;
        auto following = packets_.find(next_);
        ok = following != packets_.end() && following->second.samples != 0
                 ? decoder.decodeFec(following->second.payload.data(), following->second.payload.size(),
                                     lastFrameSamples_, scratch_)
                 : decoder.conceal(lastFrameSamples_, scratch_);
        concealed = true;
    }
    if (!ok) {
        scratch_.assign(lastFrameSamples_, 0);
    }
    scaler_.write(scratch_);
}

int JitterBuffer::bufferedMs() const {
    std::size_t samples = bufferedSamples_;
    if (playing_) {
        const auto missing = static_cast<std::size_t>(std::max<std::int64_t>(
            0, highest_ - next_ + 1 - static_cast<std::int64_t>(packets_.size())));
        const std::size_t missingSamples = missing * lastFrameSamples_;
        samples += missingSamples - std::min(missingSamples, concealedAheadSamples_);
    }
    // A packet far ahead leaves a hole no buffer of ours would hold: the delay told to lip sync
    // stays within what it may.
    return static_cast<int>(std::min(samples, kMaxBufferedSamples) / 48);
}

int JitterBuffer::delayMs() const {
    return bufferedMs() + static_cast<int>(scaler_.waitingMs());
}

void JitterBuffer::reset() {
    packets_.clear();
    bufferedSamples_ = 0;
    scaler_.clear();
    decision_.reset();
    started_ = false;
    playing_ = false;
    missesInRow_ = 0;
    haveTransit_ = false;
    jitterMs_ = 0;
    jitterAtLastPullMs_ = 0;
    pulled_ = false;
    targetMs_ = kMinTargetMs;
}

}  // namespace tlv::voice
