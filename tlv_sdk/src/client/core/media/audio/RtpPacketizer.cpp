/*
 * Carries one outgoing audio stream from the voice engine to the transport and keeps its
 * statistics. Each engine packet is copied, given a new header by the RTP session and handed back
 * through the session's callbacks to send(), which passes it on and counts its bytes. Receiver
 * reports arrive separately and fill in loss, jitter and round-trip time, which also feed the
 * network monitor. The session and the packet buffer belong to the sending path and have no lock;
 * the record and the rate window are shared by both paths and guarded by the mutex.
 */
#include "tlv_sdk/src/client/core/media/audio/RtpPacketizer.h"

#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/audio/StreamRecord.h"
#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tlv::media {
namespace {

// Both flags share a byte with fields the session rewrites: the extension bit sits beside the RTP
// version in byte 0, the marker above the seven-bit payload type in byte 1. A marked packet of
// type 111 has 0xEF there, and masking with 0x80 keeps the marker alone.
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kMarkerBit = 0x80;

}  // namespace

class RtpPacketizer::RtpPacketizerImpl {
public:
    RtpPacketizerImpl(std::shared_ptr<comm::MediaTransport> transport, std::uint32_t ssrc,
                      std::shared_ptr<AudioNetworkMonitor> monitor, std::uint16_t payloadType,
                      std::uint32_t clockRate, AudioClocks clocks)
        : transport_(std::move(transport)),
          ssrc_(ssrc),
          stats_(stream_record::empty(-1, ssrc, stream_record::kUplink)),
          // Sender reports two seconds of RTP time apart.
          session_(utils::rtp::RtpSession::create(payloadType, clockRate, ssrc, 2 * clockRate, clocks.wall)),
          monitor_(std::move(monitor)),
          clockRate_(clockRate),
          clocks_(std::move(clocks)) {
        // The session belongs to this object: it never calls back after it.
        session_->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) { send(bytes, length); };
        session_->setRtpSender([this](const std::uint8_t* bytes, std::size_t length) { send(bytes, length); });
    }

    void sendRtp(const std::uint8_t* bytes, std::size_t length) {
        // The fixed header must be complete, because the code below reads its flags, sequence
        // number and timestamp without further checks.
        if (length < utils::rtp::kRtpFixedHeaderSize) {
            TLV_LOG_WARN("invalid RTP packet");
            return;
        }
        // The engine's buffer is its own: the header is rewritten in a copy.
        packet_.assign(bytes, bytes + length);
        const std::uint8_t extension = packet_[0] & kExtensionBit;
        const std::uint8_t marker = packet_[1] & kMarkerBit;
        utils::rtp::RtpSenderState& state = *session_->senderState();
        // The engine's numbering is loaded into the session before the header is filled, so the
        // rewritten packet continues the engine's sequence instead of one counted by the session.
        state.sequenceNumber = utils::rtp::readU16(&packet_[2]);
        state.timestamp = utils::rtp::readU32(&packet_[4]);
        session_->fillRtpHeader(packet_.data(), packet_.size());
        // The flags saved above are put back once the header is rewritten and before the packet
        // goes out; without the extension bit a receiver would take an extension for payload.
        packet_[0] |= extension;
        packet_[1] |= marker;
        session_->onPacketSent(packet_.data(), packet_.size(), clocks_.wall());
    }

    void onReceiverReport(const std::uint8_t* bytes, std::size_t length) {
        if (!utils::rtp::isRtcpReceiverReport(bytes, length)) {
            TLV_LOG_WARN("invalid RTCP packet");
            return;
        }
        const std::uint8_t* report = rtcp::asReceiverReport(bytes, length);
        const std::uint8_t* block = report != nullptr ? rtcp::reportBlockOf(report) : nullptr;
        if (block == nullptr) {
            return;
        }
        // One reading of the clock serves both the round-trip time and the record's timeA, so the
        // two describe the same instant.
        const std::int64_t now = clocks_.wall();
        const std::int32_t rtt = rtcp::computeRttMs(block, now);
        std::int32_t kbps = 0;
        std::int32_t lossPercent = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stream_record::applyReportBlock(block, clockRate_, now, stats_);
            // Only the record is capped: a round trip of 70000 ms is stored as 65535, while the
            // monitor below gets 70000.
            stats_.rtt = std::min(rtt, stream_record::kMaxRttMs);
            kbps = stream_record::kbps(stats_);
            lossPercent = stats_.fractionLoss;
        }
        // A report that yields no positive round-trip time still updates the record but adds no
        // sample to the monitor.
        if (rtt > 0) {
            monitor_->addUplinkSample(ssrc_, kbps, rtt, lossPercent);
        }
    }

    MediaStats getStats() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }

    void resetStats() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stats_ = stream_record::empty(-1, ssrc_, stream_record::kUplink);
            rate_.clearBytes();
        }
        monitor_->removeUplink(ssrc_);
    }

private:
    // RTP packets and sender reports alike.
    void send(const std::uint8_t* bytes, std::size_t length) {
        // The bytes are counted whatever becomes of the packet in the transport. The lock is taken
        // afterwards, so a slow send does not hold up getStats.
        transport_->sendPacket(bytes, static_cast<int>(length));
        std::lock_guard<std::mutex> lock(mutex_);
        rate_.count(length, stats_, clocks_);
    }

    const std::shared_ptr<comm::MediaTransport> transport_;
    const std::uint32_t ssrc_;
    mutable std::mutex mutex_;  // stats_ and rate_
    MediaStats stats_;
    stream_record::ByteRateWindow rate_;
    const std::shared_ptr<utils::rtp::RtpSession> session_;  // sendRtp only
    const std::shared_ptr<AudioNetworkMonitor> monitor_;
    const std::uint32_t clockRate_;
    const AudioClocks clocks_;
    std::vector<std::uint8_t> packet_;  // sendRtp only
};

// The implementation is held by shared pointer, so copies of an RtpPacketizer work on the same
// session, record and rate window.
RtpPacketizer::RtpPacketizer(std::shared_ptr<comm::MediaTransport> transport, std::uint32_t ssrc,
                             std::shared_ptr<AudioNetworkMonitor> monitor, std::uint16_t payloadType,
                             std::uint32_t clockRate, AudioClocks clocks)
    : impl_(std::make_shared<RtpPacketizerImpl>(std::move(transport), ssrc, std::move(monitor), payloadType,
                                                clockRate, std::move(clocks))) {}

void RtpPacketizer::sendRtp(const std::uint8_t* bytes, std::size_t length) {
    impl_->sendRtp(bytes, length);
}

void RtpPacketizer::onReceiverReport(const std::uint8_t* bytes, std::size_t length) {
    impl_->onReceiverReport(bytes, length);
}

MediaStats RtpPacketizer::getStats() const {
    return impl_->getStats();
}

void RtpPacketizer::resetStats() {
    impl_->resetStats();
}

}  // namespace tlv::media
