// Received datagrams of one remote video stream through the depacketizer: RTP (plain and RED)
// and sender reports, with every packet handed on stamped with its capture time.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/media/video/RtpDepacketizer.h"

namespace video = tlv::media::video;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pool = std::make_shared<video::ObjectPool<video::Packet>>();
    std::int64_t now = 1765584000000000;
    video::RtpDepacketizer depacketizer(pool, 116, 100, 117, 0x5EED0001, 1, [&now] { return now; });
    depacketizer.packetOut = [&](const std::shared_ptr<video::Packet>& packet) {
        FUZZ_CHECK(packet->size >= 12 && packet->size <= packet->maxSize);
        depacketizer.stampCaptureTime(packet);
        pool->release(packet);
    };
    depacketizer.rtcpOut = [](video::Packet& packet) { FUZZ_CHECK(packet.size == 32); };
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* bytes, std::size_t length) {
        now += 50000;
        if (length >= 2 && bytes[1] == 200) {
            depacketizer.onRtcp(bytes, length);
        } else {
            depacketizer.onRtp(bytes, length);
        }
    });
    return 0;
}
