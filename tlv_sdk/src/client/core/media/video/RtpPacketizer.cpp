/*
 * Stamps outgoing video packets with RTP headers and unpacks the loss, jitter and round-trip
 * figures of receiver reports. Both send methods go through stamp, which advances the stream's RTP
 * clock by the pts difference, lets the session write the header and then overrides the extension,
 * marker and payload type bits. The packet goes to its handler only after that succeeds. The clock
 * state is shared by both paths, so packets with and without the extension form one sequence.
 */
#include "tlv_sdk/src/client/core/media/video/RtpPacketizer.h"

#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <algorithm>

namespace tlv::media::video {
namespace {

using utils::rtp::kRtpFixedHeaderSize;

// A sender report follows a packet more than two seconds of RTP time after the last one.
constexpr std::uint32_t kSenderReportInterval = 2 * RtpPacketizer::kClockRate;
constexpr std::uint32_t kMicrosPerSecond = 1000000;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kMarkerBit = 0x80;
// The low four bits of a one-byte extension header hold the data length minus one, so 2 stands for
// 3 bytes.
constexpr std::uint8_t kSendTimeElementHeader = (utils::rtp::kTransmissionTimeOffsetId << 4) | 2;  // 3 data bytes

std::uint32_t randomTimestampBase() {
    const utils::Bytes bytes = utils::randomBytes(4);
    // The cleared top bit keeps the base below 2^31, which leaves at least 2^31 ticks, about 6.6
    // hours at 90 kHz, before the timestamp wraps.
    return utils::rtp::readU32(bytes.data()) & 0x7FFFFFFF;
}

}  // namespace

RtpPacketizer::RtpPacketizer(std::uint32_t ssrc, std::uint8_t payloadType)
    : payloadType_(payloadType),
      ssrc_(ssrc),
      session_(utils::rtp::RtpSession::create(payloadType, kClockRate, ssrc, kSenderReportInterval)) {
    // The session's reports travel as borrowed packets; the handler must be done with the
    // bytes before it returns.
    session_->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) {
        Packet packet(const_cast<std::uint8_t*>(bytes), static_cast<std::uint32_t>(length));
        rtcpHandler(packet);
    };
    reset();
}

void RtpPacketizer::reset() {
    rtpTimestamp_ = randomTimestampBase();
    lastStampTime_ = 0;
    session_->initSenderState();
    // An existing receiver reporter is created anew for the same remote SSRC, so a restart does
    // not lose the stream it reports on.
    if (const auto* receiver = session_->receiverState()) {
        session_->createReceiverReporter(receiver->remoteSsrc);
    }
}

void RtpPacketizer::onPacketSent(const std::shared_ptr<Packet>& packet) {
    if (stamp(*packet, true)) {
        extendedPacketHandler(packet);
    }
}

void RtpPacketizer::onPlainPacketSent(const std::shared_ptr<Packet>& packet) {
    if (stamp(*packet, false)) {
        plainPacketHandler(packet);
    }
}

bool RtpPacketizer::stamp(Packet& packet, bool withExtension) {
    // 12 bytes of fixed header, or 20 with the extension. The producer must have left this room,
    // because the header is written over the start of the packet's data.
    const std::size_t headerSize = kRtpFixedHeaderSize + (withExtension ? kExtensionSize : 0);
    if (packet.data == nullptr || packet.size < headerSize) {
        TLV_LOG_WARN("Dropping a video packet of " << packet.size << " bytes: too short for its RTP header");
        return false;
    }
    // The first packet after a reset sets the time origin: its elapsed time is 0 and it carries
    // the random base itself.
    if (lastStampTime_ == 0) {
        lastStampTime_ = packet.pts;
    }
    // Whole ticks only: the rest of a tick carries into the next packet. A clock jump of years
    // is clamped so that the tick count cannot overflow.
    const auto elapsed = std::clamp(static_cast<std::int64_t>(packet.pts - lastStampTime_), -kMaxStampStepUs,
                                    kMaxStampStepUs);
    // A step of 33333 µs gives 2999 ticks, and these move lastStampTime_ by 33322 µs. The missing
    // 11 µs count in the next step, so rounding does not add up over the stream. A pts that goes
    // back gives negative ticks, and the unsigned addition moves the timestamp back modulo 2^32.
    const auto ticks = elapsed * kClockRate / kMicrosPerSecond;
    rtpTimestamp_ += static_cast<std::uint32_t>(ticks);
    lastStampTime_ += static_cast<std::uint64_t>(ticks * kMicrosPerSecond / kClockRate);

    // Set before fillRtpHeader, so that the header gets this packet's timestamp.
    session_->senderState()->timestamp = rtpTimestamp_;
    session_->fillRtpHeader(packet.data, packet.size);
    std::uint8_t* header = packet.data;
    header[0] = withExtension ? (header[0] | kExtensionBit) : (header[0] & ~kExtensionBit);
    // The payload type is ours: the session keeps the one it was created with.
    header[1] = static_cast<std::uint8_t>((packet.isLastFragment ? kMarkerBit : 0) | (payloadType_ & 0x7F));
    packet.sequenceNumber = utils::rtp::readU16(header + 2);
    packet.rtpTimestamp = rtpTimestamp_;
    packet.type = payloadType_;
    // The pts becomes the tick-aligned time, in step with rtpTimestamp rather than with the exact
    // capture time.
    packet.pts = lastStampTime_;
    if (withExtension) {
        std::uint8_t* extension = header + kRtpFixedHeaderSize;
        utils::rtp::writeU16(extension, utils::rtp::kOneByteExtensionProfile);
        // The extension length counts 32-bit words after its own 4-byte head: one word holds the
        // element header and its three data bytes, which makes 8 bytes in all.
        utils::rtp::writeU16(extension + 2, 1);
        extension[4] = kSendTimeElementHeader;
        extension[5] = extension[6] = extension[7] = 0;
    }
    // Comes last, when the header is final.
    session_->onPacketSent(packet.data, packet.size, static_cast<std::int64_t>(lastStampTime_));
    return true;
}

void RtpPacketizer::onReceiverReport(const Packet& packet) {
    const std::uint8_t* report = rtcp::asReceiverReport(packet.data, packet.size);
    if (report == nullptr) {
        return;
    }
    const std::uint8_t* block = rtcp::reportBlockOf(report);
    if (block == nullptr || !receiverReportHandler) {
        return;
    }
    // The block opens with the 4-byte SSRC it reports on, so the fraction lost is at 4, the 24-bit
    // cumulative loss at 5 to 7 and the jitter, in RTP ticks, at 12. The round trip is worked out
    // from packet.pts, which must therefore be set before the call.
    const auto fractionLost = static_cast<std::int32_t>(block[4]);
    const auto cumulativeLost =
        static_cast<std::int32_t>((std::uint32_t{block[5]} << 16) | (std::uint32_t{block[6]} << 8) | block[7]);
    const auto jitter = static_cast<std::int32_t>(utils::rtp::readU32(block + 12));
    const std::int32_t rtt = rtcp::computeRttMs(block, static_cast<std::int64_t>(packet.pts));
    receiverReportHandler(cumulativeLost, fractionLost, jitter, rtt);
}

}  // namespace tlv::media::video
