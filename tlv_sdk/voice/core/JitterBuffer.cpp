#include "tlv_sdk/voice/core/JitterBuffer.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tlv::voice {
namespace {

constexpr std::int64_t kMaxBufferedSamples = 3 * kOpusRateHz;  // 3 s of audio
// Opus makes up audio in steps of 2.5 ms.
constexpr std::int64_t kConcealStepSamples = kOpusRateHz / 400;
// A word the target cuts is heard from its start when that is no further back than this.
constexpr std::size_t kOnsetWithinSamples = kOpusRateHz / 10;
// Below about -40 dBFS a packet is a pause: no word is in it.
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

std::int64_t JitterBuffer::extendSequence(std::uint16_t sequenceNumber) const {
    return newestSequence_ + static_cast<std::int16_t>(sequenceNumber - static_cast<std::uint16_t>(newestSequence_));
}

std::int64_t JitterBuffer::extendTimestamp(std::uint32_t timestamp) const {
    const std::uint32_t onTimeline = timestamp + timestampOffset_;
    return newestTimestamp_ + static_cast<std::int32_t>(onTimeline - static_cast<std::uint32_t>(newestTimestamp_));
}

bool JitterBuffer::insert(std::uint16_t sequenceNumber, std::uint32_t timestamp, const std::uint8_t* payload,
                          std::size_t length, std::int64_t arrivalMicros) {
    renumbered_ = false;
    const std::size_t samples = samplesOf(payload, length);
    if (length != 0 && samples == 0) {
        return false;
    }
    if (!started_) {
        started_ = true;
        timestampOffset_ = 0;
        newestEnd_ = next_ = timestamp;
        newestTimestamp_ = newestEnd_ - 1;
        newestSequence_ = static_cast<std::int64_t>(sequenceNumber) - 1;
    } else if (newStream_) {
        // Right after the audio held, numbered on from the newest.
        timestampOffset_ = static_cast<std::uint32_t>(newestEnd_) - timestamp;
        newestSequence_ = extendSequence(static_cast<std::uint16_t>(sequenceNumber - 1));
    }
    newStream_ = false;
    const std::int64_t sequence = extendSequence(sequenceNumber);
    if (length == 0) {
        // Padding is stamped as the audio before it: it only moves the numbering on.
        if (sequence <= newestSequence_) {
            return false;
        }
        newestSequence_ = sequence;
        return true;
    }
    const std::int64_t at = extendTimestamp(timestamp);
    // Timestamps a sender takes from its clock may overlap the packet before by a sample or two.
    if (at + static_cast<std::int64_t>(samples / 2) < next_ || packets_.count(at) != 0) {
        return false;
    }
    if (at > newestTimestamp_) {
        const std::int64_t hole = at - newestEnd_;
        const std::int64_t numbersSkipped = sequence - newestSequence_ - 1;
        const auto frame = static_cast<std::int64_t>(lastFrameSamples_);
        const std::int64_t packetsInHole = hole > 0 ? (hole + frame / 2) / frame : 0;
        renumbered_ = numbersSkipped < 0 || numbersSkipped > packetsInHole;
        decision_.arrived(static_cast<int>(std::max<std::int64_t>(0, hole) / 48));
        newestSequence_ = sequence;
        newestTimestamp_ = at;
        newestEnd_ = at + static_cast<std::int64_t>(samples);
        lastFrameSamples_ = samples;
    }
    delays_.arrived(at, arrivalMicros);
    ++arrivalsSincePull_;
    packets_.emplace(at, Packet{sequence, std::vector<std::uint8_t>(payload, payload + length), samples});
    bufferedSamples_ += samples;
    evictOverLimit();
    return true;
}

void JitterBuffer::startNewStream() {
    if (packets_.empty()) {
        reset();
        return;
    }
    newStream_ = true;
}

void JitterBuffer::evictOverLimit() {
    while (static_cast<std::int64_t>(bufferedSamples_) > kMaxBufferedSamples) {
        const auto oldest = packets_.begin();
        bufferedSamples_ -= oldest->second.samples;
        next_ = oldest->first + static_cast<std::int64_t>(oldest->second.samples);
        lastPlayedSequence_ = oldest->second.sequence;
        concealedAheadSamples_ = 0;
        packets_.erase(oldest);
    }
}

std::int64_t JitterBuffer::holeAhead() const {
    return packets_.empty() ? 0 : std::max<std::int64_t>(0, packets_.begin()->first - next_);
}

bool JitterBuffer::lossAhead() const {
    return !packets_.empty() && packets_.begin()->second.sequence != lastPlayedSequence_ + 1;
}

bool JitterBuffer::firstIsDue() const {
    return !packets_.empty() && holeAhead() <= concealedAheadSamples_;
}

PlayoutSituation JitterBuffer::situation() const {
    PlayoutSituation now;
    now.playing = playing_;
    now.levelMs = delayMs();
    now.targetMs = playoutTargetMs();
    // What the time scaler holds counts: played at speed 1, it all comes out.
    now.nextReady = scaler_.waitingMs() * 48 >= kFrameSamples || firstIsDue();
    now.madeUpInRow = missesInRow_;
    now.nothingHeld = packets_.empty();
    now.pauseAhead = holeAhead() > 0 && !lossAhead();
    return now;
}

void JitterBuffer::pull(OpusFrameDecoder& decoder, std::vector<std::int16_t>& frame, bool& concealed,
                        int deviceStoodStillMs) {
    concealed = false;
    frame.assign(kFrameSamples, 0);
    // Arrivals while the device asked for nothing were timed on a playout clock that stood still:
    // they tell nothing of the delays playout sees.
    if (deviceStoodStillMs > 0 || !pulled_) {
        delays_.forgetLatest(arrivalsSincePull_);
    }
    arrivalsSincePull_ = 0;
    pulled_ = true;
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
    case PlayoutAction::Hold:
        // The decoder's concealment fades on unheard, so that none of the old sound comes back
        // when the hole after it is made up.
        decoder.conceal(kFrameSamples, scratch_);
        concealedAheadSamples_ += static_cast<std::int64_t>(kFrameSamples);
        return;
    case PlayoutAction::StartOver:
        startAtTarget();
        break;
    case PlayoutAction::Conceal:
    case PlayoutAction::ConcealLate:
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
        const double speed = PlayoutDecision::speedWhileFilling(scaler_.speed(), firstIsDue());
        if (speed != scaler_.speed()) {
            scaler_.setSpeed(speed);
        } else {
            decodeNext(decoder, concealed, choice.action);
        }
    }
}

void JitterBuffer::startAtTarget() {
    auto first = packets_.begin();
    std::size_t kept = bufferedSamples_;
    while (first != packets_.end() && static_cast<int>((kept - first->second.samples) / 48) >= playoutTargetMs()) {
        kept -= first->second.samples;
        ++first;
    }
    first = onsetOfSoundAt(first);
    while (packets_.begin() != first) {
        bufferedSamples_ -= packets_.begin()->second.samples;
        packets_.erase(packets_.begin());
    }
    playing_ = true;
    next_ = packets_.begin()->first;
    lastPlayedSequence_ = packets_.begin()->second.sequence - 1;
    missesInRow_ = 0;
    concealedAheadSamples_ = 0;
    scaler_.clear();
}

std::map<std::int64_t, JitterBuffer::Packet>::iterator JitterBuffer::onsetOfSoundAt(
    std::map<std::int64_t, Packet>::iterator at) {
    // Each looked at alone: loud enough to tell a pause from a word.
    const auto pause = [this](const Packet& packet) {
        OpusFrameDecoder probe(1);
        return !probe.decode(packet.payload.data(), packet.payload.size(), packet.samples, scratch_) ||
               isPause(scratch_);
    };
    if (at == packets_.end() || pause(at->second)) {
        return at;
    }
    auto onset = at;
    while (onset != packets_.begin()) {
        const auto before = std::prev(onset);
        // A hole in the timestamps with no number missing is the sender's pause: the sound starts
        // after it. Packets that overlap (an encoder's first one, shortened by its look-ahead) or
        // have a lost one between go on with it.
        const bool senderPaused = before->first + static_cast<std::int64_t>(before->second.samples) < onset->first &&
                                  before->second.sequence + 1 == onset->second.sequence;
        if (senderPaused || pause(before->second)) {
            return onset;
        }
        if (at->first - before->first > static_cast<std::int64_t>(kOnsetWithinSamples)) {
            return at;
        }
        onset = before;
    }
    return onset;
}

void JitterBuffer::decodeNext(OpusFrameDecoder& decoder, bool& concealed, PlayoutAction action) {
    // What was made up while the next audio was awaited stands in for the hole before it.
    const std::int64_t hole = holeAhead();
    if (!packets_.empty() && hole > 0) {
        const std::int64_t madeUp = std::min(hole, concealedAheadSamples_);
        next_ += madeUp;
        concealedAheadSamples_ -= madeUp;
    }
    const auto current = packets_.begin();
    bool ok = false;
    if (current != packets_.end() && current->first <= next_) {
        const Packet& packet = current->second;
        ok = decoder.decode(packet.payload.data(), packet.payload.size(), packet.samples, scratch_);
        next_ = current->first + static_cast<std::int64_t>(packet.samples);
        lastPlayedSequence_ = packet.sequence;
        bufferedSamples_ -= packet.samples;
        packets_.erase(current);
        missesInRow_ = 0;
        concealedAheadSamples_ = 0;
        if (ok && PlayoutDecision::dropsDecoded(action, isPause(scratch_), bufferedMs(), playoutTargetMs())) {
            return;
        }
    } else {
        ++missesInRow_;
        concealed = true;
        if (PlayoutDecision::whenMissing(current == packets_.end()) == PlayoutAction::ConcealLate) {
            // It plays when it comes, and what is made up meanwhile adds to the delay.
            concealedAheadSamples_ += static_cast<std::int64_t>(lastFrameSamples_);
            ok = decoder.conceal(lastFrameSamples_, scratch_);
        } else {
            // Lost, or the sender paused: made up in its place, from the next packet's FEC when
            // that one follows at once.
            const std::int64_t left = current->first - next_;
            const auto samples = static_cast<std::size_t>(
                std::min(static_cast<std::int64_t>(lastFrameSamples_), left / kConcealStepSamples * kConcealStepSamples));
            next_ += static_cast<std::int64_t>(samples);
            if (samples == 0) {
                next_ = current->first;
                return;
            }
            const Packet& following = current->second;
            ok = next_ == current->first && lossAhead()
                     ? decoder.decodeFec(following.payload.data(), following.payload.size(), samples, scratch_)
                     : decoder.conceal(samples, scratch_);
            if (!ok) {
                scratch_.assign(samples, 0);
            }
            scaler_.write(scratch_);
            return;
        }
    }
    if (!ok) {
        scratch_.assign(lastFrameSamples_, 0);
    }
    scaler_.write(scratch_);
}

int JitterBuffer::bufferedMs() const {
    std::int64_t samples = static_cast<std::int64_t>(bufferedSamples_);
    if (playing_) {
        samples = packets_.empty() ? 0 : newestEnd_ - next_ - std::min(concealedAheadSamples_, holeAhead());
    }
    // A packet far ahead leaves a hole no buffer of ours would hold, and concealment may have run
    // past the newest audio: the delay told to lip sync stays within what it may.
    return static_cast<int>(std::clamp<std::int64_t>(samples, 0, kMaxBufferedSamples) / 48);
}

int JitterBuffer::delayMs() const {
    return bufferedMs() + static_cast<int>(scaler_.waitingMs());
}

void JitterBuffer::reset() {
    packets_.clear();
    bufferedSamples_ = 0;
    scaler_.clear();
    decision_.reset();
    delays_.reset();
    started_ = false;
    playing_ = false;
    newStream_ = false;
    renumbered_ = false;
    missesInRow_ = 0;
    concealedAheadSamples_ = 0;
    pulled_ = false;
    arrivalsSincePull_ = 0;
}

}  // namespace tlv::voice
