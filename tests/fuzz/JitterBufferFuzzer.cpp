// Received video RTP packets (RED byte already removed) pushed through the jitter buffer with
// FEC recovery on: ordering, duplicates, late packets, restarts, block recovery and reports.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/ReceivedVideoPacket.h"

#include "tlv_sdk/src/client/core/media/video/JitterBuffer.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

namespace video = tlv::media::video;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pool = std::make_shared<video::ObjectPool<video::Packet>>();
    std::int64_t now = 1765584000000000;
    video::JitterBuffer buffer(pool, 1, 2, 100, 117, [&now] { return now; });
    buffer.packetOut = [](const std::shared_ptr<video::Packet>& packet) {
        // Media, or padding alone of any type, which holds its place in the sequence.
        FUZZ_CHECK(packet->size <= packet->maxSize &&
                   (packet->type == 100 || !tlv::utils::rtp::hasRtpPayload(packet->data, packet->size)));
    };
    buffer.rtcpOut = [](video::Packet& packet) { FUZZ_CHECK(packet.size == 28); };
    buffer.setFecAllowed(true);
    bool first = true;
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* bytes, std::size_t length) {
        // The first packet's first byte picks the report jitter; every packet moves time by 50 ms.
        if (first && length > 0) {
            buffer.setSmoothedReportJitter(std::uint64_t{bytes[0]} * 1000);
            first = false;
        }
        now += 50000;
        if (length < 12 || length > video::Packet::kOutgoingSize) {
            return;
        }
        buffer.push(fuzz::receivedVideoPacket(bytes, length));
    });
    return 0;
}
