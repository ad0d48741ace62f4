#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>
#include <cstdlib>

namespace tlv::utils::rtp {
namespace {

constexpr std::uint32_t kMaxCumulativeLost = 0xFFFFFF;
constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;
constexpr std::uint32_t kHalfRange = 0x7FFFFFFF;

bool isRtpVersion2(const std::uint8_t* packet, std::size_t length) {
    return length >= kRtpFixedHeaderSize && (packet[0] >> 6) == 2;
}

// The clock ticks in the span from `from` to `to` (microseconds), modulo 2^32 like RTP
// timestamps and exact for any span: clocks that lie years apart cannot overflow it.
std::uint32_t ticksBetween(std::int64_t from, std::int64_t to, std::uint32_t clockRate) {
    const auto span = static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from));
    const std::int64_t seconds = span / 1000000;
    const std::int64_t rest = span % 1000000;
    return static_cast<std::uint32_t>(seconds) * clockRate + static_cast<std::uint32_t>(rest * clockRate / 1000000);
}

std::uint32_t randomUint32() {
    const Bytes bytes = randomBytes(4);
    return readU32(bytes.data());
}

}  // namespace

std::shared_ptr<RtpSession> RtpSession::create(std::uint16_t payloadType, std::uint32_t clockRate, std::uint32_t ssrc,
                                               std::uint32_t reportInterval, Clock clock) {
    return std::shared_ptr<RtpSession>(new RtpSession(payloadType, clockRate, ssrc, reportInterval, std::move(clock)));
}

RtpSession::RtpSession(std::uint16_t payloadType, std::uint32_t clockRate, std::uint32_t ssrc,
                       std::uint32_t reportInterval, Clock clock)
    : payloadType_(payloadType),
      clockRate_(clockRate),
      ssrc_(ssrc),
      reportInterval_(reportInterval),
      clock_(clock ? std::move(clock) : Clock(&getTimeMicros)) {}

void RtpSession::setRtpSender(PacketSender sender) {
    initSenderState();
    rtpSender_ = std::move(sender);
}

void RtpSession::initSenderState() {
    RtpSenderState state;
    state.sequenceNumber = randomUint32() & 0xFFFF;
    state.timestamp = randomUint32() & kHalfRange;
    state.senderReport[0] = 0x80;
    state.senderReport[1] = kRtcpSenderReport;
    writeU16(&state.senderReport[2], 6);
    writeU32(&state.senderReport[4], ssrc_);
    senderState_ = state;
}

void RtpSession::createReceiverReporter(std::uint32_t remoteSsrc) {
    RtpReceiverState state;
    state.remoteSsrc = remoteSsrc;
    state.receiverReport[0] = 0x81;
    state.receiverReport[1] = kRtcpReceiverReport;
    writeU16(&state.receiverReport[2], 7);
    writeU32(&state.receiverReport[4], ssrc_);
    writeU32(&state.receiverReport[8], remoteSsrc);
    receiverState_ = state;
}

void RtpSession::fillRtpHeader(std::uint8_t* packet, std::size_t length) const {
    if (!senderState_ || length < kRtpFixedHeaderSize) {
        return;
    }
    packet[0] = 0x80;
    packet[1] = static_cast<std::uint8_t>(payloadType_ & 0x7F);
    writeU16(packet + 2, static_cast<std::uint16_t>(senderState_->sequenceNumber));
    writeU32(packet + 4, senderState_->timestamp);
    writeU32(packet + 8, ssrc_);
}

void RtpSession::onPacketSent(const std::uint8_t* packet, std::size_t length, std::int64_t captureTimeMicros) {
    if (!senderState_) {
        return;
    }
    // A packet that is not RTP has no timestamp to base an SR on.
    if (rtcpSender && isRtpVersion2(packet, length)) {
        sendSenderReportIfDue(readU32(packet + 4), captureTimeMicros);
    }
    if (rtpSender_) {
        rtpSender_(packet, length);
    }
    senderState_->octetCount += static_cast<std::uint32_t>(length);
    senderState_->packetCount += 1;
    senderState_->sequenceNumber += 1;
}

void RtpSession::sendSenderReportIfDue(std::uint32_t packetTimestamp, std::int64_t captureTimeMicros) {
    RtpSenderState& state = *senderState_;
    const std::uint32_t sinceLastReport = packetTimestamp - state.lastSrTimestamp;
    if (state.lastSrTimestamp != 0 && (sinceLastReport <= reportInterval_ || sinceLastReport >= kHalfRange)) {
        return;
    }
    const std::int64_t now = clock_();
    const std::uint64_t ntp = media::rtcp::toNtpTime(now);
    const std::uint32_t rtpNow = packetTimestamp + ticksBetween(captureTimeMicros, now, clockRate_);
    writeU32(&state.senderReport[8], static_cast<std::uint32_t>(ntp >> 32));
    writeU32(&state.senderReport[12], static_cast<std::uint32_t>(ntp));
    writeU32(&state.senderReport[16], rtpNow);
    writeU32(&state.senderReport[20], state.packetCount);
    writeU32(&state.senderReport[24], state.octetCount);
    state.lastSrTimestamp = packetTimestamp | 1;
    rtcpSender(state.senderReport.data(), state.senderReport.size());
}

std::uint32_t RtpSession::sessionTime(RtpReceiverState& state) const {
    const std::int64_t now = clock_();
    if (state.firstPacketTime == 0) {
        state.firstPacketTime = now;
    }
    return ticksBetween(state.firstPacketTime, now, clockRate_);
}

void RtpSession::onRtpReceived(const std::uint8_t* packet, std::size_t length) {
    if (!receiverState_ || !isRtpVersion2(packet, length)) {
        return;
    }
    RtpReceiverState& state = *receiverState_;
    const std::uint32_t now = sessionTime(state);
    if (!updateSequence(state, readU16(packet + 2))) {
        return;
    }
    updateJitter(state, readU32(packet + 4), now);
    state.receivedCount += 1;
    if (rtcpSender) {
        sendReceiverReportIfDue(state, now);
    }
}

void RtpSession::updateJitter(RtpReceiverState& state, std::uint32_t packetTimestamp, std::uint32_t sessionTime) const {
    const std::int64_t transit = std::int64_t{sessionTime} - packetTimestamp;
    if (state.receivedCount == 0) {
        state.jitter = 0;
        state.lastTransit = transit;
        return;
    }
    // Taken modulo 2^32 like the RTP timestamps, so a timestamp wrap is no jump.
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(transit - state.lastTransit));
    const std::int64_t d = std::llabs(std::int64_t{difference});
    state.lastTransit = transit;
    state.jitter += d - ((state.jitter + 8) >> 4);
}

// RFC 3550 A.1: a packet far from the sequence counts nowhere until the next packet to arrive
// follows it: then the sender started over, and the statistics start over with it. A stale
// copy alone moves neither the highest number nor the cycle count. Only the very next arrival
// confirms: stale copies that come one after each packet of the stream are in sequence too.
bool RtpSession::updateSequence(RtpReceiverState& state, std::uint16_t sequenceNumber) const {
    const auto highest = static_cast<std::uint16_t>(state.extendedHighestSequence);
    const auto delta = static_cast<std::uint16_t>(sequenceNumber - highest);
    if (state.receivedCount == 0) {
        startSequence(state, sequenceNumber);
    } else if (delta < kMaxDropout) {
        const std::uint32_t cycles = state.extendedHighestSequence & 0xFFFF0000u;
        state.extendedHighestSequence = (sequenceNumber < highest ? cycles + 0x10000u : cycles) | sequenceNumber;
    } else if (delta <= 65536 - kMaxMisorder) {
        if (sequenceNumber != state.restartCandidate) {
            state.restartCandidate = static_cast<std::uint16_t>(sequenceNumber + 1);
            return false;
        }
        TLV_LOG_WARN_LIMITED("session " << ssrc_ << " from " << state.remoteSsrc
                                        << ": sequence number made a very large jump: SN = " << sequenceNumber
                                        << ": EHSN = " << state.extendedHighestSequence << " : LSN = " << highest);
        startSequence(state, sequenceNumber);
    }
    state.restartCandidate = RtpReceiverState::kNoSequence;
    return true;
}

void RtpSession::renumber(std::uint16_t sequenceNumber) {
    if (!receiverState_ || receiverState_->receivedCount == 0) {
        return;
    }
    RtpReceiverState& state = *receiverState_;
    state.expectedBeforeRenumbering += state.extendedHighestSequence - state.baseSequence + 1;
    // Counted from that packet on, itself expected once.
    state.baseSequence = sequenceNumber;
    state.extendedHighestSequence = sequenceNumber;
    state.restartCandidate = RtpReceiverState::kNoSequence;
}

// The packet counts as the first one received.
void RtpSession::startSequence(RtpReceiverState& state, std::uint16_t sequenceNumber) {
    state.baseSequence = sequenceNumber;
    state.extendedHighestSequence = sequenceNumber;
    state.receivedCount = 0;
    state.expectedBeforeRenumbering = 0;
    state.expectedPrior = 0;
    state.receivedPrior = 0;
}

void RtpSession::sendReceiverReportIfDue(RtpReceiverState& state, std::uint32_t sessionTime) {
    if (state.nextReportTime == 0) {
        state.nextReportTime = sessionTime - 3 * reportInterval_ / 4;
    }
    const std::uint32_t sinceLast = sessionTime - state.nextReportTime;
    if (sinceLast <= reportInterval_ || sinceLast >= kHalfRange) {
        return;
    }
    buildReceiverReport(state);
    state.nextReportTime = sessionTime | 1;
    rtcpSender(state.receiverReport.data(), state.receiverReport.size());
}

void RtpSession::buildReceiverReport(RtpReceiverState& state) {
    const std::uint32_t expected =
        state.extendedHighestSequence - state.baseSequence + 1 + state.expectedBeforeRenumbering;
    const std::int64_t lost = std::int64_t{expected} - state.receivedCount;
    const auto cumulativeLost = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lost, 0, kMaxCumulativeLost));

    const std::uint32_t expectedInterval = expected - state.expectedPrior;
    const std::uint32_t receivedInterval = state.receivedCount - state.receivedPrior;
    state.expectedPrior = expected;
    state.receivedPrior = state.receivedCount;
    const std::int64_t lostInterval = std::int64_t{expectedInterval} - receivedInterval;
    const std::uint8_t fractionLost =
        (expectedInterval == 0 || lostInterval <= 0) ? 0 : static_cast<std::uint8_t>((lostInterval << 8) / expectedInterval);

    std::uint8_t* block = &state.receiverReport[8];
    writeU32(block + 4, (std::uint32_t{fractionLost} << 24) | cumulativeLost);
    writeU32(block + 8, state.extendedHighestSequence);
    writeU32(block + 12, static_cast<std::uint32_t>(state.jitter >> 4));
    writeU32(block + 16, state.lastSenderReportMiddleNtp);
    if (state.lastSrArrival != 0) {
        writeU32(block + 20, static_cast<std::uint32_t>((clock_() - state.lastSrArrival) * 65536 / 1000000));
    }
}

void RtpSession::onSenderReport(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) {
    if (!receiverState_ || !isRtcpSenderReport(packet, length)) {
        return;
    }
    receiverState_->lastSenderReportMiddleNtp = readU32(packet + 10);
    receiverState_->lastSrArrival = arrivalMicros;
}

}  // namespace tlv::utils::rtp
