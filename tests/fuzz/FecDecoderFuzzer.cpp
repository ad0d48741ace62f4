// One FEC block as received: repair packets (payload type 117) and media packets, RED byte
// already removed, handed to the decoder as the jitter buffer would.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/media/video/FecDecoder.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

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
        // Buffers of the pool's usual size and not a byte more, so overruns are caught.
        auto packet = std::make_shared<video::Packet>();
        packet->reserve(video::Packet::kOutgoingSize);
        std::memcpy(packet->data, bytes, length);
        packet->size = static_cast<std::uint32_t>(length);
        packet->type = bytes[1] & 0x7F;
        packet->sequenceNumber = tlv::utils::rtp::readU16(bytes + 2);
        packet->rtpTimestamp = tlv::utils::rtp::readU32(bytes + 4);
        (packet->type == kFecPayloadType ? repairs : media).push_back(packet);
    });
    video::FecDecoder decoder(pool);
    decoder.recoveredOut = [](const std::shared_ptr<video::Packet>& packet) {
        FUZZ_CHECK(packet->size >= 12 && packet->size <= packet->maxSize);
    };
    decoder.recover(repairs, media);
    return 0;
}
