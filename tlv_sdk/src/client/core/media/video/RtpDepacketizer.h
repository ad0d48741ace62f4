#pragma once

#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"
#include "tlv_sdk/src/common/ratecontrol/SenderReportHistory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::media::video {

// Entry of one remote video stream's receive chain: accepts its RTP datagrams (one SSRC),
// keeps receive statistics and receiver reports, removes the RED byte and hands each as a
// pooled packet with its header fields parsed. From the stream's sender reports it keeps the
// RTP-to-wall-clock mapping that stamps packets with their capture time. No lock, no thread:
// its owner serialises calls.
class RtpDepacketizer {
public:
    using PacketHandler = std::function<void(const std::shared_ptr<Packet>&)>;
    using RtcpHandler = std::function<void(Packet&)>;
    using ReportHandler = std::function<void(std::uint32_t sourceSsrc, std::uint32_t cumulativeLost,
                                             std::uint8_t fractionLost, std::uint32_t jitter)>;
    using Clock = utils::rtp::RtpSession::Clock;

    static constexpr std::uint32_t kClockRate = 90000;
    // Sender-report mappings older than this no longer stamp packets.
    static constexpr std::uint32_t kMaxTicksAfterSync = 10 * kClockRate;

    // FEC packets pass through as RED blocks of their own payload type: fecPayloadType is not
    // needed to tell them apart here.
    RtpDepacketizer(std::shared_ptr<ObjectPool<Packet>> packetPool, std::uint8_t redPayloadType,
                    std::uint8_t mediaPayloadType, std::uint8_t fecPayloadType, std::uint32_t remoteSsrc,
                    std::uint32_t localSsrc, Clock clock = {});

    RtpDepacketizer(const RtpDepacketizer&) = delete;
    RtpDepacketizer& operator=(const RtpDepacketizer&) = delete;

    void onRtp(const std::uint8_t* datagram, std::size_t length);
    // RTCP of the stream other than receiver reports; only sender reports are used.
    void onRtcp(const std::uint8_t* datagram, std::size_t length);
    // Capture time (µs since 1970) of a packet leaving the jitter buffer; 0 when unknown.
    void stampCaptureTime(const std::shared_ptr<Packet>& packet) const;
    void clearSync();

    const std::shared_ptr<utils::rtp::RtpSession>& rtpSession() const { return rtpSession_; }

    PacketHandler packetOut;
    RtcpHandler rtcpOut;
    ReportHandler reportOut;

private:
    std::shared_ptr<Packet> copyPacket(const std::uint8_t* datagram, std::size_t length);
    std::shared_ptr<Packet> removeRed(const std::uint8_t* datagram, std::size_t length);
    void onSessionRtcp(const std::uint8_t* bytes, std::size_t length);

    const std::uint8_t redPayloadType_;
    const std::uint8_t mediaPayloadType_;
    const std::uint32_t remoteSsrc_;
    const Clock clock_;
    const std::shared_ptr<ObjectPool<Packet>> packetPool_;
    const std::shared_ptr<utils::rtp::RtpSession> rtpSession_;
    SenderReportHistory syncPoints_;
};

}  // namespace tlv::media::video
