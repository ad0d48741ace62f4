#include "tlv_sdk/src/client/core/media/video/JitterBuffer.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <algorithm>
#include <array>

namespace tlv::media::video {
namespace {

using utils::rtp::kRtpFixedHeaderSize;

constexpr std::uint64_t kClockRate = 90000;
constexpr std::uint16_t kHalfRange = 0x7FFF;
constexpr std::uint16_t kNewestAhead = 0x7FFE;
constexpr std::uint64_t kMinDelayMicros = 33000;
constexpr std::uint64_t kMaxDelayMicros = 2000000;
constexpr std::uint64_t kIntervalMicros = 2000000;
constexpr std::uint32_t kBlockIdOffset = kRtpFixedHeaderSize + 2;
constexpr std::uint32_t kMinFecPayload = 10;
constexpr std::size_t kExtendedReportSize = 28;

std::uint16_t distance(std::uint16_t to, std::uint16_t from) { return static_cast<std::uint16_t>(to - from); }

bool isNewer(std::uint16_t sequence, std::uint16_t than) {
    const std::uint16_t ahead = distance(sequence, than);
    return ahead >= 1 && ahead <= kNewestAhead;
}

std::uint16_t blockIdOf(const Packet& packet) { return utils::rtp::readU16(packet.data + kBlockIdOffset); }

}  // namespace

JitterBuffer::JitterBuffer(std::shared_ptr<ObjectPool<Packet>> packetPool, std::uint32_t localSsrc,
                           std::uint32_t remoteSsrc, std::uint8_t mediaPayloadType, std::uint8_t fecPayloadType,
                           Clock clock)
    : packetPool_(std::move(packetPool)),
      localSsrc_(localSsrc),
      remoteSsrc_(remoteSsrc),
      mediaPayloadType_(mediaPayloadType),
      fecPayloadType_(fecPayloadType),
      clock_(clock ? std::move(clock) : Clock(&utils::getTimeMicros)),
      fecDecoder_(packetPool_) {
    fecDecoder_.recoveredOut = [this](const std::shared_ptr<Packet>& packet) { onRecovered(packet); };
}

JitterBuffer::~JitterBuffer() {
    fecDecoder_.reset();
    clearQueue();
}

void JitterBuffer::push(const std::shared_ptr<Packet>& packet) {
    admit(packet);
    while (const std::shared_ptr<Packet> ready = popReady(false)) {
        packetOut(ready);
    }
    report();
}

void JitterBuffer::reset() {
    fecDecoder_.reset();
    clearQueue();
    lastProcessedBlock_ = -1;
    pendingBlocks_.clear();
    fecDelayEstimator_.clear();
    smoothedReportJitter_ = 0;
    lastReleasedSeq_ = -1;
    released_.reset();
    newestTime_.reset();
    intervalFirstSeq_ = intervalLastSeq_ = -1;
    intervalStart_ = 0;
    intervalLost_ = intervalDuplicates_ = intervalRecovered_ = intervalLate_ = intervalRepairs_ = 0;
}

void JitterBuffer::clearQueue() {
    packetPool_->releaseAll(queue_);
    queue_.clear();
    if (farOff_) {
        packetPool_->release(std::move(farOff_));
    }
}

void JitterBuffer::setFecAllowed(bool allowed) {
    if (allowed == fecAllowed_) {
        return;
    }
    fecAllowed_ = allowed;
    if (fecActive_) {
        setFecActive(false);
    }
}

void JitterBuffer::setFecActive(bool on) {
    if (on == fecActive_) {
        return;
    }
    fecActive_ = on;
    fecDelayEstimator_.clear();
    recoveredPercent_ = 0;
    fecDecoder_.reset();
}

std::uint64_t JitterBuffer::targetDelay() const {
    const std::uint64_t delay = 3 * smoothedReportJitter_ + fecDelayEstimator_.estimate();
    return std::min(std::max(delay, kMinDelayMicros), kMaxDelayMicros);
}

// As RFC 3550 A.1: a packet off the stream is held back. When the next one follows it, the
// sender started over: the buffer restarts with both. Otherwise it was a stray (a stale copy,
// say), dropped without disturbing the stream.
void JitterBuffer::admit(const std::shared_ptr<Packet>& packet) {
    std::shared_ptr<Packet> held = std::move(farOff_);
    if (held && packet->sequenceNumber == static_cast<std::uint16_t>(held->sequenceNumber + 1)) {
        restart(held, packet);
        return;
    }
    if (held) {
        ++intervalLate_;
        packetPool_->release(std::move(held));
    }
    if (isOff(*packet)) {
        farOff_ = packet;
        return;
    }
    insert(packet, false);
    noteNewest(*packet);
}

void JitterBuffer::restart(const std::shared_ptr<Packet>& first, const std::shared_ptr<Packet>& second) {
    TLV_LOG_WARN_LIMITED("sender restarted SSRC " << remoteSsrc_ << " at seqnum = " << first->sequenceNumber
                                                   << ": resetting jitter buffer");
    while (const std::shared_ptr<Packet> ready = popReady(true)) {
        packetOut(ready);  // nothing more will come for the old stream's last frames
    }
    reset();
    if (restarted) {
        restarted();
    }
    for (const std::shared_ptr<Packet>& packet : {first, second}) {
        insert(packet, false);
        noteNewest(*packet);
    }
}

// Far: more than a dropout ahead of the newest packet, or more than a misordering behind it
// where it has nothing left to fill. Or its timestamp does not go with its number: a sender
// that started over near its old numbers, with its old timeline or a new one, shows only there.
// After a reset any packet is welcome.
bool JitterBuffer::isOff(const Packet& packet) const {
    if (lastReleasedSeq_ == -1 && queue_.empty()) {
        return false;
    }
    const auto last = static_cast<std::uint16_t>(lastReleasedSeq_);
    const std::uint16_t sequence = packet.sequenceNumber;
    const std::uint16_t newest = queue_.empty() ? last : queue_.front()->sequenceNumber;
    if (isNewer(sequence, newest)) {
        return distance(sequence, newest) > kMaxDropout || !timestampExplained(packet, true);
    }
    const bool fillsGap = lastReleasedSeq_ == -1 || isNewer(sequence, last);
    return (distance(newest, sequence) > kMaxMisorder && !fillsGap) || !timestampExplained(packet, false);
}

// Late and repair packets carry times up to a while before the newest; a later number may
// carry a later time, as far as the time since the newest arrived (and some) accounts for,
// however the wall clock was set meanwhile. An earlier number never carries a later time.
bool JitterBuffer::timestampExplained(const Packet& packet, bool ahead) const {
    if (!newestTime_) {
        return true;
    }
    const auto step = static_cast<std::int32_t>(packet.rtpTimestamp - newestTime_->timestamp);
    const std::int64_t stepMicros = std::int64_t{step} * 1000000 / static_cast<std::int64_t>(kClockRate);
    if (stepMicros <= 0) {
        return stepMicros >= -kMaxTimestampLagMicros;
    }
    const std::int64_t elapsed = std::max<std::int64_t>(0, clock_() - newestTime_->arrival);
    return ahead && stepMicros <= elapsed + kMaxTimestampLeadMicros;
}

void JitterBuffer::noteNewest(const Packet& packet) {
    if (!newestTime_ || static_cast<std::int32_t>(packet.rtpTimestamp - newestTime_->timestamp) > 0) {
        newestTime_ = NewestTime{packet.rtpTimestamp, clock_()};
    }
}

void JitterBuffer::insert(const std::shared_ptr<Packet>& packet, bool fromRecovery) {
    if (queue_.size() >= kMaxQueued) {
        TLV_LOG_WARN_LIMITED("jitter buffer overflow detected for " << remoteSsrc_ << ": resetting jitter buffer");
        reset();
    }
    if (isOld(*packet)) {
        packetPool_->release(packet);
        return;
    }
    auto position = queue_.begin();
    for (; position != queue_.end(); ++position) {
        const std::uint16_t ahead = distance(packet->sequenceNumber, (*position)->sequenceNumber);
        if (ahead == 0) {
            ++intervalDuplicates_;
            packetPool_->release(packet);
            return;
        }
        if (ahead < kHalfRange) {
            break;
        }
    }
    queue_.insert(position, packet);
    if (!fromRecovery) {
        noteFecBlock(*packet);
    }
}

bool JitterBuffer::isOld(const Packet& packet) {
    if (lastReleasedSeq_ == -1) {
        return false;
    }
    const auto last = static_cast<std::uint16_t>(lastReleasedSeq_);
    if (isNewer(packet.sequenceNumber, last)) {
        return false;
    }
    const std::uint16_t behind = distance(last, packet.sequenceNumber);
    if (behind < kReleasedHistory && released_.test(behind)) {
        ++intervalDuplicates_;  // its original has left already
        return true;
    }
    ++intervalLate_;
    TLV_LOG_WARN_LIMITED("old packet for SSRC " << remoteSsrc_ << ": seqnum = " << packet.sequenceNumber
                                                << ", expected >= " << static_cast<std::uint16_t>(last + 1));
    return true;
}

bool JitterBuffer::isBlockPacket(const Packet& packet) const {
    return packet.type == fecPayloadType_ && packet.size >= kRtpFixedHeaderSize + kMinFecPayload;
}

void JitterBuffer::noteFecBlock(const Packet& packet) {
    if (!isBlockPacket(packet)) {
        return;
    }
    ++intervalRepairs_;
    // The sender decides when a stream is worth protecting; every repair packet it sends is used.
    if (fecAllowed_) {
        setFecActive(true);
    }
    const std::uint16_t block = blockIdOf(packet);
    if (!fecActive_) {
        // Nothing consumes the list meanwhile: forget blocks the release has passed.
        const std::uint16_t oldest = queue_.back()->sequenceNumber;
        while (!pendingBlocks_.empty() && distance(oldest, pendingBlocks_.front()) < kHalfRange) {
            pendingBlocks_.pop_front();
        }
    }
    if (lastProcessedBlock_ == -1) {
        pendingBlocks_.push_back(block);
        return;
    }
    const auto last = pendingBlocks_.empty() ? static_cast<std::uint16_t>(lastProcessedBlock_) : pendingBlocks_.back();
    if (static_cast<std::uint16_t>(block - last - 1) < kNewestAhead) {
        pendingBlocks_.push_back(block);
    }
}

std::size_t JitterBuffer::wholeFramePackets() const {
    // Recovery's repair packets come after the frames they protect: the delay waits for them.
    if (fecActive_ || lastReleasedSeq_ == -1) {
        return 0;
    }
    auto expected = static_cast<std::uint16_t>(lastReleasedSeq_ + 1);
    std::size_t run = 0;
    std::size_t whole = 0;
    for (auto packet = queue_.rbegin(); packet != queue_.rend() && (*packet)->sequenceNumber == expected;
         ++packet, ++expected) {
        ++run;
        if ((*packet)->isLastFragment && (*packet)->type == mediaPayloadType_) {
            whole = run;
        }
    }
    return whole;
}

// Whole frames in sequence go at once; the target delay holds the rest. Measured in RTP time
// alone it would hold a sender's last frame until a later one came: a whole frame interval.
std::shared_ptr<Packet> JitterBuffer::popReady(bool everything) {
    std::size_t whole = 0;
    while (!queue_.empty()) {
        if (whole == 0) {
            whole = wholeFramePackets();
        }
        const std::uint32_t ticks = queue_.front()->rtpTimestamp - queue_.back()->rtpTimestamp;
        if (whole > 0) {
            --whole;
        } else if (!everything && std::uint64_t{ticks} * 1000000 / kClockRate < targetDelay()) {
            return nullptr;
        }
        tryRecover();
        if (queue_.empty()) {  // a recovered packet may have reset the buffer
            return nullptr;
        }
        std::shared_ptr<Packet> packet = std::move(queue_.back());
        queue_.pop_back();
        const std::uint16_t sequence = packet->sequenceNumber;
        if (intervalFirstSeq_ == -1) {
            intervalFirstSeq_ = sequence;
        }
        intervalLastSeq_ = sequence;
        if (lastReleasedSeq_ != -1) {
            const std::uint16_t step = distance(sequence, static_cast<std::uint16_t>(lastReleasedSeq_));
            intervalLost_ += step - 1U;
            released_ <<= step;
        }
        released_.set(0);
        lastReleasedSeq_ = sequence;
        // Padding alone, whatever its type, goes on too: it holds a place among a frame's packets.
        if (packet->type == mediaPayloadType_ || !utils::rtp::hasRtpPayload(packet->data, packet->size)) {
            return packet;
        }
        packetPool_->release(std::move(packet));
    }
    return nullptr;
}

void JitterBuffer::tryRecover() {
    if (!fecActive_ || pendingBlocks_.empty()) {
        return;
    }
    const std::uint16_t block = pendingBlocks_.front();
    if (distance(queue_.back()->sequenceNumber, block) >= kHalfRange) {
        return;  // the block's packets are not the oldest yet
    }
    pendingBlocks_.pop_front();
    lastProcessedBlock_ = block;
    std::vector<std::shared_ptr<Packet>> repairs;
    std::vector<std::shared_ptr<Packet>> candidates;
    for (auto entry = queue_.rbegin(); entry != queue_.rend(); ++entry) {
        const std::shared_ptr<Packet>& packet = *entry;
        if (packet->type == fecPayloadType_) {
            if (isBlockPacket(*packet) && blockIdOf(*packet) == block) {
                repairs.push_back(packet);
            }
        } else if (repairs.empty() && distance(packet->sequenceNumber, block) < kHalfRange) {
            candidates.push_back(packet);
        }
    }
    if (repairs.empty() || candidates.empty()) {
        return;
    }
    const std::uint32_t mediaTime = repairs.front()->rtpTimestamp;
    fecDecoder_.recover(repairs, candidates);
    fecDelayEstimator_.update(mediaTime, static_cast<std::uint64_t>(clock_()));
}

void JitterBuffer::onRecovered(const std::shared_ptr<Packet>& packet) {
    const auto last = static_cast<std::uint16_t>(lastReleasedSeq_);  // 65535 while nothing was released
    if (distance(packet->sequenceNumber, last) >= kHalfRange) {
        packetPool_->release(packet);
        return;
    }
    // Stand-ins for lost repair packets only fill their gap: they rebuild nothing.
    if (packet->type != fecPayloadType_) {
        ++intervalRecovered_;
    }
    insert(packet, true);
}

void JitterBuffer::report() {
    const auto now = static_cast<std::uint64_t>(clock_());
    if (intervalStart_ == 0) {
        intervalStart_ = now;
    }
    if (now - intervalStart_ < kIntervalMicros) {
        return;
    }
    const auto span = static_cast<std::uint16_t>(intervalLastSeq_ - intervalFirstSeq_);
    if (fecAllowed_) {
        if (span != 0) {
            const float spanF = span;
            lossPercent_ = (static_cast<float>(intervalLost_ + intervalRecovered_) * 100 / spanF + lossPercent_) * 0.5f;
            recoveredPercent_ = (static_cast<float>(intervalRecovered_) * 100 / spanF + recoveredPercent_) * 0.5f;
        }
        if (fecActive_ && intervalRepairs_ == 0) {
            setFecActive(false);  // the sender stopped protecting the stream
        }
    }
    if (intervalStats) {
        intervalStats(span, intervalLost_, intervalDuplicates_, intervalRecovered_);
    }
    sendExtendedReport();
    intervalFirstSeq_ = intervalLastSeq_ = -1;
    intervalLost_ = intervalDuplicates_ = intervalRecovered_ = intervalLate_ = intervalRepairs_ = 0;
    intervalStart_ = now;
}

void JitterBuffer::sendExtendedReport() {
    std::array<std::uint8_t, kExtendedReportSize> bytes{};
    bytes[0] = 0x80;
    bytes[1] = utils::rtp::kRtcpXr;
    utils::rtp::writeU16(bytes.data() + 2, kExtendedReportSize / 4 - 1);
    utils::rtp::writeU32(bytes.data() + 4, localSsrc_);
    bytes[8] = 6;  // statistics summary
    bytes[9] = 3;
    utils::rtp::writeU16(bytes.data() + 10, 4);
    utils::rtp::writeU32(bytes.data() + 12, remoteSsrc_);
    utils::rtp::writeU16(bytes.data() + 16, static_cast<std::uint16_t>(intervalFirstSeq_));
    utils::rtp::writeU16(bytes.data() + 18, static_cast<std::uint16_t>(intervalLastSeq_));
    utils::rtp::writeU32(bytes.data() + 20, intervalLost_);
    utils::rtp::writeU32(bytes.data() + 24, intervalDuplicates_);
    if (rtcpOut) {
        Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        rtcpOut(packet);
    }
}

}  // namespace tlv::media::video
