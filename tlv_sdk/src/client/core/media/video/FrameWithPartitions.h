#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tlv::media::video {

// One VP8 partition. It owns its buffer, or borrows one (borrowed == 1, the encoder's
// output buffer) that stays valid only until the producer's next call.
class Partition {
public:
    Partition() = default;
    ~Partition();

    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;

    // Owned partitions: makes room for n bytes; a smaller buffer is replaced without its contents.
    void reserve(std::int32_t n);
    // Points at someone else's bytes; an owned buffer is freed first.
    void borrow(std::uint8_t* bytes, std::int32_t size);

    std::uint8_t* data = nullptr;
    std::int32_t capacity = 0;
    std::int32_t length = 0;
    std::uint16_t index = 0;  // 0 = modes and motion vectors, 1 = coefficients
    std::uint8_t isLast = 0;
    std::uint8_t borrowed = 0;
};

// One encoded VP8 frame, as the encoder emits it and the payload deserializer rebuilds it.
struct FrameWithPartitions {
    static constexpr std::uint32_t kKeyFrameFlag = 0x1;    // libvpx VPX_FRAME_IS_KEY
    static constexpr std::uint32_t kDroppableFlag = 0x2;   // libvpx VPX_FRAME_IS_DROPPABLE
    static constexpr std::uint8_t kKeyFrameLayer = 0;      // VP8 frame-type bit of a key frame
    static constexpr std::uint8_t kInterFrameLayer = 1;

    // Every field 0, pictureId -1 of 15 bits, no partitions.
    void reset();

    std::int64_t pts = 0;  // microseconds
    std::uint32_t duration = 0;
    std::uint32_t flags = 0;
    std::uint8_t layer = 0;
    std::int32_t pictureId = -1;  // 7 or 15 bits; -1 = none
    std::uint8_t pictureIdBits = 15;  // the width the sender wraps the picture id at
    std::uint16_t psnr = 0;       // luma PSNR x 10
    std::uint32_t rtpTimestamp = 0;
    std::uint8_t partial = 0;  // rebuilt from an incomplete set of packets
    std::vector<std::shared_ptr<Partition>> partitions;
};

}  // namespace tlv::media::video
