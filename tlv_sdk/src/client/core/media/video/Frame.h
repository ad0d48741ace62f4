#pragma once

#include <cstdint>

namespace tlv::media::video {

// An uncompressed picture. An owned frame (external == 0) holds all planes in one heap
// allocation at planes[0], size + 100 bytes long, reused while the geometry gives the same
// size. A wrapped frame points into its producer's memory for the length of one call and
// never frees it; layout, reset and copy apply to owned frames only.
class Frame {
public:
    enum Format : std::uint8_t {
        None = 0,
        I420 = 1,
        I422 = 2,
        RGB24 = 3,  // bytes blue, green, red
        RGBA = 4,
        NV12 = 5,
        YUY2 = 6,
        Opaque = 7,  // bytes without pixel structure; its size is given explicitly
        BGRA = 8,
    };

    // Bytes every owned allocation carries beyond the planes.
    static constexpr std::int32_t kAllocationSlack = 100;

    Frame() = default;
    // Wraps the producer's planes: stores every argument unchanged, copies nothing.
    Frame(std::uint8_t format, std::uint8_t* const planes[4], const std::int32_t strides[4], std::int32_t width,
          std::int32_t height, std::int32_t size, std::int64_t timestamp, std::int64_t duration);
    virtual ~Frame();

    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Takes the geometry (times cleared, layout recomputed) unless format, width and height
    // are all unchanged, in which case nothing happens.
    // Layout, reset and copy throw std::length_error for a negative geometry or one whose
    // strides or size do not fit 32 bits, and leave the frame as it was.
    void reset(std::uint8_t newFormat, std::int32_t newWidth, std::int32_t newHeight, std::int32_t explicitSize = 0);
    // Strides, size and plane pointers from format, width and height; explicitSize is the
    // size of an Opaque frame. Reallocates only when the size changes (contents then lost).
    void computePlaneLayout(std::int32_t explicitSize);
    // Makes this owned frame an independent copy of source's picture and times.
    void copyFrom(const Frame& source);

    std::uint8_t format = None;
    std::uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    std::int32_t strides[4] = {0, 0, 0, 0};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t size = 0;
    std::int64_t timestamp = 0;  // microseconds since 1970 (captured) or the decoder's time
    std::int64_t duration = 0;   // nominal frame interval, microseconds
    std::uint8_t external = 0;

private:
    struct Layout;

    static Layout layoutOf(std::uint8_t format, std::int32_t width, std::int32_t height, std::int32_t explicitSize);
    void adopt(std::uint8_t newFormat, std::int32_t newWidth, std::int32_t newHeight, std::int32_t explicitSize);
    void apply(const Layout& layout);
    void reallocate(std::int32_t newSize);
};

}  // namespace tlv::media::video
