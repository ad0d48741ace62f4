#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::media::video {

// Sending side of one video RTP stream: turns each packet's microsecond pts into a 90 kHz
// timestamp, writes the RTP header (optionally with the send-time header extension) through
// the stream's RTP session, and reads the receiver reports that come back. Called from one
// thread at a time.
class RtpPacketizer {
public:
    using PacketHandler = std::function<void(const std::shared_ptr<Packet>&)>;
    using RtcpHandler = std::function<void(Packet&)>;
    using ReceiverReportHandler =
        std::function<void(std::int32_t cumulativeLost, std::int32_t fractionLost, std::int32_t jitter, std::int32_t rttMs)>;

    static constexpr std::uint32_t kClockRate = 90000;
    // Longest step between two stamped packets, about 12.7 days either way; longer jumps of
    // the capture clock count as this much.
    static constexpr std::int64_t kMaxStampStepUs = std::int64_t{1} << 40;
    static constexpr std::size_t kExtensionSize = 8;  // producers reserve it in front of the payload

    RtpPacketizer(std::uint32_t ssrc, std::uint8_t payloadType);

    RtpPacketizer(const RtpPacketizer&) = delete;
    RtpPacketizer& operator=(const RtpPacketizer&) = delete;

    // New random timestamp base and sequence number, counters cleared; on every stream restart.
    void reset();

    // Stamp with the header extension, then hand to extendedPacketHandler.
    void onPacketSent(const std::shared_ptr<Packet>& packet);
    // Stamp without extension, then hand to plainPacketHandler.
    void onPlainPacketSent(const std::shared_ptr<Packet>& packet);
    // A receiver report with a block reaches receiverReportHandler; anything else is ignored.
    void onReceiverReport(const Packet& packet);

    // The payload type of the next headers.
    void setPayloadType(std::uint8_t payloadType) { payloadType_ = payloadType; }
    std::uint8_t payloadType() const { return payloadType_; }
    std::uint32_t ssrc() const { return ssrc_; }
    std::uint32_t rtpTimestamp() const { return rtpTimestamp_; }
    std::uint64_t lastStampTime() const { return lastStampTime_; }
    const std::shared_ptr<utils::rtp::RtpSession>& session() const { return session_; }

    // Set by the owner right after construction; empty packet handlers throw
    // std::bad_function_call when a packet needs them, an empty report handler is skipped.
    PacketHandler extendedPacketHandler;
    PacketHandler plainPacketHandler;
    RtcpHandler rtcpHandler;
    ReceiverReportHandler receiverReportHandler;

private:
    // False (logged) when the packet cannot hold the header.
    bool stamp(Packet& packet, bool withExtension);

    std::uint8_t payloadType_;
    const std::uint32_t ssrc_;
    std::uint64_t lastStampTime_ = 0;  // advanced by whole clock ticks only; 0 = nothing stamped
    std::uint32_t rtpTimestamp_ = 0;
    const std::shared_ptr<utils::rtp::RtpSession> session_;
};

}  // namespace tlv::media::video
