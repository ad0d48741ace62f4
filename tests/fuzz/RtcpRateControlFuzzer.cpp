// RTCP on the video link as the channel routes it into rate control: REMB, receiver reports and
// extended reports about the local streams into the sender's rate control, the remote sender's
// reports and RTP into the receiver's estimate (which answers with REMB).
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/media/video/RtcpRouting.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/ratecontrol/ReceiverRateControl.h"
#include "tlv_sdk/src/common/ratecontrol/SenderRateControl.h"

#include <array>

namespace {

// Camera high, camera low and screen, and the one remote sender.
constexpr std::array<std::uint32_t, 3> kLocalSsrcs{0x11223344, 0x11223345, 0x11223346};
constexpr std::uint32_t kRemoteSsrc = 0x55667788;
constexpr std::int64_t kStartMicros = 1700000000000000;
constexpr std::int64_t kPacketSpacingMicros = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tlv;
    media::SenderRateControl sender;
    for (const std::uint32_t ssrc : kLocalSsrcs) {
        sender.registerSsrc(ssrc);
    }
    media::ReceiverRateControl receiver(kLocalSsrcs[0], kRemoteSsrc);
    receiver.setRembSender([](const std::uint8_t* bytes, std::size_t length) {
        FUZZ_CHECK(length >= 4 && length % 4 == 0 && utils::rtp::isRtcp(bytes, length));
    });
    std::int64_t now = kStartMicros;
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* packet, std::size_t length) {
        now += kPacketSpacingMicros;
        std::uint32_t senderSsrc = 0;
        if (!utils::rtp::getRtcpSsrc(packet, length, senderSsrc)) {
            return;
        }
        if (!utils::rtp::isRtcp(packet, length)) {
            if (senderSsrc == kRemoteSsrc) {
                receiver.onPacket(packet, length, now);
            }
            return;
        }
        for (const media::video::RtcpDelivery& delivery :
             media::video::routeRtcp(packet, length, senderSsrc, kLocalSsrcs)) {
            if (delivery.half == media::video::RtcpDelivery::Half::Uplink) {
                if (sender.onRtcp(packet, length, now, now)) {
                    FUZZ_CHECK(sender.rembRate() == 0 || sender.currentRate() <= sender.rembRate());
                }
            } else if (delivery.ssrc == kRemoteSsrc || !delivery.onlyIfAllowed) {
                receiver.onPacket(packet, length, now);
            }
        }
        FUZZ_CHECK(sender.lossPercent() >= 0 && sender.lossPercent() <= 100);
        FUZZ_CHECK(receiver.currentRate() == 0 || (receiver.currentRate() >= receiver.minRate() &&
                                                   receiver.currentRate() <= receiver.maxRate()));
    });
    return 0;
}
