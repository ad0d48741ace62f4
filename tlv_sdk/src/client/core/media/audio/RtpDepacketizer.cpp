/*
 * Follows one remote audio sender through an RTP session and keeps its statistics record. Incoming
 * RTP feeds the session and then the byte-rate window, while sender reports go to the session
 * alone. Reports the session issues come back through rtcpSender to sendRtcp, which forwards them
 * and turns their loss and jitter into record values and a monitor sample. The mutex covers just
 * the record and the window.
 */
#include "tlv_sdk/src/client/core/media/audio/RtpDepacketizer.h"

#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

namespace tlv::media {

// Members initialise in declaration order, so session_ reads clocks.wall before clocks_ moves the
// parameter away; declaring clocks_ first would hand the session a moved-from clock.
RtpDepacketizer::RtpDepacketizer(std::shared_ptr<comm::MediaTransport> transport, std::uint32_t localSsrc,
                                 std::uint32_t remoteSsrc, std::int64_t userId,
                                 std::shared_ptr<AudioNetworkMonitor> monitor, std::uint16_t payloadType,
                                 std::uint32_t clockRate, AudioClocks clocks)
    : transport_(std::move(transport)),
      remoteSsrc_(remoteSsrc),
      stats_(stream_record::empty(userId, remoteSsrc, stream_record::kDownlink)),
      // Receiver reports one second apart.
      session_(utils::rtp::RtpSession::create(payloadType, clockRate, localSsrc, clockRate, clocks.wall)),
      monitor_(std::move(monitor)),
      clockRate_(clockRate),
      clocks_(std::move(clocks)) {
    session_->createReceiverReporter(remoteSsrc);
    // The session belongs to this object: it never calls back after it.
    session_->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) { sendRtcp(bytes, length); };
}

void RtpDepacketizer::onRtp(const std::uint8_t* bytes, std::size_t length) {
    // Runs before the lock is taken: a report issued from inside this call lands in sendRtcp,
    // which locks the same non-recursive mutex.
    session_->onRtpReceived(bytes, length);
    std::lock_guard<std::mutex> lock(mutex_);
    rate_.count(length, stats_, clocks_);
}

void RtpDepacketizer::onRtcp(const std::uint8_t* bytes, std::size_t length) {
    if (!utils::rtp::isRtcpSenderReport(bytes, length)) {
        TLV_LOG_WARN_LIMITED("invalid RTCP packet");
        return;
    }
    session_->onSenderReport(bytes, length, clocks_.wall());
}

void RtpDepacketizer::sendRtcp(const std::uint8_t* bytes, std::size_t length) {
    if (!utils::rtp::isRtcpReceiverReport(bytes, length)) {
        TLV_LOG_WARN("invalid RTCP packet");
        return;
    }
    // Goes out before it is parsed, so a report without a block is still sent and merely leaves
    // the record unchanged.
    transport_->sendPacket(bytes, static_cast<int>(length));
    const std::uint8_t* report = rtcp::asReceiverReport(bytes, length);
    const std::uint8_t* block = report != nullptr ? rtcp::reportBlockOf(report) : nullptr;
    if (block == nullptr) {
        return;
    }
    std::int32_t kbps = 0;
    std::int32_t lossPercent = 0;
    std::int32_t jitterMs = 0;
    {
        // The values are copied out so that the monitor is called with the lock released.
        std::lock_guard<std::mutex> lock(mutex_);
        stream_record::applyReportBlock(block, clockRate_, clocks_.wall(), stats_);
        kbps = stream_record::kbps(stats_);
        lossPercent = stats_.fractionLoss;
        jitterMs = stats_.interarrivalJitter;
    }
    monitor_->addDownlinkSample(remoteSsrc_, kbps, lossPercent, jitterMs);
}

MediaStats RtpDepacketizer::getStats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

}  // namespace tlv::media
