// RTP and RTCP packets as they arrive on a media link: the recognisers, the SSRC readers, the
// header extension reader and the receive statistics of one session.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

namespace rtp = tlv::utils::rtp;

namespace {

constexpr std::int64_t kStartMicros = 1'700'000'000'000'000;
constexpr std::int64_t kPacketSpacingMicros = 20'000;

bool inside(const std::uint8_t* pointer, const std::uint8_t* packet, std::size_t length) {
    return pointer >= packet && pointer < packet + length;
}

void readPacket(const std::uint8_t* packet, std::size_t length) {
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
    FUZZ_CHECK(body.length == 0 || (inside(body.data, packet, length) && body.length <= length - (body.data - packet)));

    rtp::getRtpHeaderExtensionSize(packet, length);
    if (const std::uint8_t* element = rtp::findRtpHeaderExtension(packet, length)) {
        FUZZ_CHECK(inside(element, packet, length));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = kStartMicros;
    const auto session = rtp::RtpSession::create(96, 90000, 0x11223344, 90000, [&now] { return now; });
    session->createReceiverReporter(0x55667788);
    session->rtcpSender = [](const std::uint8_t*, std::size_t) {};

    fuzz::forEachPacket(data, size, [&](const std::uint8_t* packet, std::size_t length) {
        readPacket(packet, length);
        if (rtp::isRtcp(packet, length)) {
            session->onSenderReport(packet, length, now);
        } else {
            session->onRtpReceived(packet, length);
        }
        now += kPacketSpacingMicros;
    });
    return 0;
}
