// The readers a received RTP or RTCP packet meets once it is in the clear: the recognisers, the
// SSRC readers, the header extension reader and the receive statistics of one session.
#pragma once

#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

// One receiving session (local SSRC 0x11223344, remote sender 0x55667788) on a clock that
// moves 20 ms per packet.
class RtpReceiver {
public:
    RtpReceiver()
        : session_(tlv::utils::rtp::RtpSession::create(96, 90000, 0x11223344, 90000, [this] { return now_; })) {
        session_->createReceiverReporter(0x55667788);
        session_->rtcpSender = [](const std::uint8_t*, std::size_t) {};
    }

    void receive(const std::uint8_t* packet, std::size_t length) {
        read(packet, length);
        if (tlv::utils::rtp::isRtcp(packet, length)) {
            session_->onSenderReport(packet, length, now_);
        } else {
            session_->onRtpReceived(packet, length);
        }
        now_ += kPacketSpacingMicros;
    }

private:
    static constexpr std::int64_t kPacketSpacingMicros = 20'000;

    static bool inside(const std::uint8_t* pointer, const std::uint8_t* packet, std::size_t length) {
        return pointer >= packet && pointer < packet + length;
    }

    static void read(const std::uint8_t* packet, std::size_t length) {
        namespace rtp = tlv::utils::rtp;
        rtp::isRtcp(packet, length);
        rtp::isRtcpSenderReport(packet, length);
        rtp::isRtcpReceiverReport(packet, length);
        rtp::isRtcpApp(packet, length);
        rtp::isRtcpAppWithName(packet, length, "RRCS");
        FUZZ_CHECK(rtp::getRtcpAppName(packet, length).size() <= 4);
        rtp::isRemb(packet, length);
        rtp::isRtcpXr(packet, length);
        rtp::getReportBlockSsrc(packet, length);
        std::uint32_t ssrc = 0;
        rtp::getRtcpSsrc(packet, length, ssrc);

        const rtp::RtcpBody body = rtp::getRtcpBody(packet, length);
        FUZZ_CHECK(body.length == 0 ||
                   (inside(body.data, packet, length) && body.length <= length - (body.data - packet)));

        rtp::getRtpHeaderExtensionSize(packet, length);
        FUZZ_CHECK(rtp::getRtpPayloadOffset(packet, length) <= length);
        if (const rtp::RtpHeaderExtensionElement element = rtp::findRtpHeaderExtension(packet, length)) {
            // A two-byte-form element may be empty and end the packet.
            FUZZ_CHECK(element.data >= packet && element.data + element.length <= packet + length);
        }
    }

    std::int64_t now_ = 1'700'000'000'000'000;
    const std::shared_ptr<tlv::utils::rtp::RtpSession> session_;
};

}  // namespace fuzz
