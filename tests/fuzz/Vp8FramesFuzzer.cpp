// VP8 RTP packets from a remote participant through frame assembly and decoding: packets are
// held until their frame is complete, then partitions go to libvpx, so both the assembly's
// bookkeeping and the decoder's picture-size guard see arbitrary input.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"

#include <memory>

namespace {

constexpr std::size_t kRtpHeaderSize = 12;
constexpr std::int32_t kMaxPartitionSize = 256 * 1024;

std::uint32_t readU32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tlv::media::video;
    VideoDecoderVP8 decoder;
    decoder.init(true, false);
    decoder.setFrameCallback([](Frame& picture) {
        FUZZ_CHECK(picture.width <= VideoDecoderVP8::kMaxPictureSide &&
                   picture.height <= VideoDecoderVP8::kMaxPictureSide);
    });
    auto pool = std::make_shared<ObjectPool<Packet>>();
    RtpPayloadDeserializerVP8 deserializer;
    deserializer.setPacketPool(pool);
    deserializer.setMaxPartitionSize(kMaxPartitionSize);
    deserializer.setFrameCallback([&decoder](FrameWithPartitions& frame) { decoder.decode(frame); });

    std::uint64_t arrival = 1765584000000000;
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* bytes, std::size_t length) {
        if (length < kRtpHeaderSize || length > Packet::kOutgoingSize) {
            return;
        }
        std::shared_ptr<Packet> packet = pool->acquire();
        packet->reset();
        packet->reserve(static_cast<std::uint32_t>(length));
        std::memcpy(packet->data, bytes, length);
        // The fields the receive path reads from the RTP header.
        packet->size = static_cast<std::uint32_t>(length);
        packet->isLastFragment = (bytes[1] & 0x80) ? 1 : 0;
        packet->sequenceNumber = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
        packet->rtpTimestamp = readU32(bytes + 4);
        packet->type = bytes[1] & 0x7F;
        packet->pts = arrival += 1000;
        deserializer.onPacket(std::move(packet));
    });
    return 0;
}
