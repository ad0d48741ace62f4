// One FEC block as received: repair packets (payload type 117) and media packets, RED byte
// already removed, handed to the decoder as the jitter buffer would.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/ReceivedVideoPacket.h"

#include "tlv_sdk/src/client/core/media/video/FecDecoder.h"

#include <vector>

namespace video = tlv::media::video;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint8_t kFecPayloadType = 117;
    auto pool = std::make_shared<video::ObjectPool<video::Packet>>();
    std::vector<std::shared_ptr<video::Packet>> repairs;
    std::vector<std::shared_ptr<video::Packet>> media;
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* bytes, std::size_t length) {
        if (length < 12 || length > video::Packet::kOutgoingSize) {
            return;
        }
        auto packet = fuzz::receivedVideoPacket(bytes, length);
        (packet->type == kFecPayloadType ? repairs : media).push_back(packet);
    });
    video::FecDecoder decoder(pool);
    decoder.recoveredOut = [](const std::shared_ptr<video::Packet>& packet) {
        FUZZ_CHECK(packet->size >= 12 && packet->size <= packet->maxSize);
    };
    decoder.recover(repairs, media);
    return 0;
}
