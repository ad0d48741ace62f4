/*
 * Checks how Frame lays out its planes, when reset keeps or replaces the buffer, what copyFrom
 * writes, and which geometries are refused. Frames set up by reset own one allocation that holds
 * their planes, while WrappedI420 builds a frame around outside memory with wider rows, so that a
 * copy has to go from one stride to another. The I420 copy tests copy twice: the first copy gives
 * the target its layout, then the buffer is filled with 0xEE and the second copy shows exactly
 * which bytes are written.
 */
#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace tlv::media::video {
namespace {

// Distance in bytes from the first plane; it has a meaning only where both planes lie in one
// allocation, as after reset.
std::ptrdiff_t offsetOf(const Frame& frame, int plane) { return frame.planes[plane] - frame.planes[0]; }

// Planar and RGB24 rows are rounded up to 4 bytes, the chroma rows on their own. I420 at 5 x 3 has
// luma rows of 8 and chroma rows of 4, and each chroma plane takes 4 * 3 / 2 = 6 bytes, so V
// starts at 24 + 6 = 30 and the total is 36. NV12 at 10 x 3 rounds 5 chroma samples to 8 and
// doubles them for U and V: 36 + 16 * 3 / 2 = 60. YUY2 rows stay at 3 * 2 = 6.
TEST(Frame, LayoutsOfEveryFormat) {
    const struct {
        std::uint8_t format;
        int width, height;
        std::int32_t strides[3];
        std::int32_t size;
        std::ptrdiff_t uOffset, vOffset;  // -1: not a planar format
    } cases[] = {
        {Frame::I420, 640, 480, {640, 320, 320}, 460800, 307200, 384000},
        {Frame::I420, 5, 3, {8, 4, 4}, 36, 24, 30},
        {Frame::I422, 6, 2, {8, 4, 4}, 32, 16, 24},
        {Frame::NV12, 10, 3, {12, 16, 0}, 60, 36, -1},
        {Frame::RGB24, 641, 1, {1924, 0, 0}, 1924, -1, -1},
        {Frame::RGB24, 4, 2, {12, 0, 0}, 24, -1, -1},
        {Frame::RGBA, 3, 2, {12, 0, 0}, 24, -1, -1},
        {Frame::BGRA, 3, 2, {12, 0, 0}, 24, -1, -1},
        {Frame::YUY2, 3, 2, {6, 0, 0}, 12, -1, -1},
    };
    for (const auto& c : cases) {
        Frame frame;
        frame.reset(c.format, c.width, c.height);
        SCOPED_TRACE(testing::Message() << int{c.format} << " " << c.width << "x" << c.height);
        EXPECT_EQ(frame.size, c.size);
        EXPECT_EQ(frame.external, 0);
        ASSERT_NE(frame.planes[0], nullptr);
        EXPECT_EQ(frame.strides[0], c.strides[0]);
        if (c.uOffset >= 0) {
            EXPECT_EQ(frame.strides[1], c.strides[1]);
            EXPECT_EQ(offsetOf(frame, 1), c.uOffset);
        }
        // NV12 stops before this check: its U and V share plane 1, so it has a U offset but no V
        // offset.
        if (c.vOffset >= 0) {
            EXPECT_EQ(frame.strides[2], c.strides[2]);
            EXPECT_EQ(offsetOf(frame, 2), c.vOffset);
        }
        // The slack bytes beyond the planes are writable.
        frame.planes[0][frame.size + Frame::kAllocationSlack - 1] = 1;
    }
}

// The explicit size is no part of the geometry that reset compares: asking for 900 at the same
// format, width and height leaves the 500 bytes in place.
TEST(Frame, OpaqueTakesItsExplicitSizeOnlyWhenTheGeometryChanges) {
    Frame frame;
    frame.reset(Frame::Opaque, 1, 1, 500);
    EXPECT_EQ(frame.size, 500);
    EXPECT_EQ(frame.strides[0], 500);
    frame.reset(Frame::Opaque, 1, 1, 900);
    EXPECT_EQ(frame.size, 500);
}

// A caller that reuses a frame at the same geometry has to set the times itself, or the old
// picture's values stay.
TEST(Frame, ResetWithTheSameGeometryChangesNothingElseClearsTheTimes) {
    Frame frame;
    frame.reset(Frame::I420, 4, 4);
    frame.timestamp = 11;
    frame.duration = 22;
    frame.reset(Frame::I420, 4, 4);
    EXPECT_EQ(frame.timestamp, 11);
    EXPECT_EQ(frame.duration, 22);
    frame.reset(Frame::I420, 4, 2);
    EXPECT_EQ(frame.timestamp, 0);
    EXPECT_EQ(frame.duration, 0);
    // Two luma rows of 4 bytes, then 4 * 2 / 2 = 4 bytes for each chroma plane: 8 + 4 + 4.
    EXPECT_EQ(frame.size, 16);
}

TEST(Frame, LayoutKeepsTheBufferWhileTheSizeStaysAndDropsItOtherwise) {
    Frame frame;
    frame.reset(Frame::RGBA, 4, 2);
    std::uint8_t* buffer = frame.planes[0];
    buffer[0] = 0x5A;
    frame.reset(Frame::BGRA, 2, 4);  // same 32 bytes
    EXPECT_EQ(frame.planes[0], buffer);
    EXPECT_EQ(frame.planes[0][0], 0x5A);

    frame.reset(Frame::BGRA, 2, 5);
    // 2 * 4 * 5 = 40 bytes no longer match the 32 held. The address would prove nothing here,
    // since a new allocation may land where the old one was.
    EXPECT_EQ(frame.size, 40);

    // No format: size 0 and a fresh allocation of the slack alone.
    frame.reset(Frame::None, 2, 5);
    EXPECT_EQ(frame.size, 0);
    EXPECT_NE(frame.planes[0], nullptr);
}

// A wrapped I420 source with wider strides than the target's layout, filled with a pattern
// that tells the plane, row and column apart.
struct WrappedI420 {
    WrappedI420(int width, int height) {
        for (int plane = 0; plane < 3; ++plane) {
            bytes[plane].resize(static_cast<std::size_t>(kStride) * height);
            for (std::size_t i = 0; i < bytes[plane].size(); ++i) {
                // For heights up to 3, i stays below 48, so the planes hold 0..47, 80..127 and
                // 160..207: no value wraps or occurs twice, and none equals the 0xEE used as
                // poison.
                bytes[plane][i] = static_cast<std::uint8_t>(plane * 80 + i);
            }
            planes[plane] = bytes[plane].data();
            strides[plane] = kStride;
        }
        frame = std::make_unique<Frame>(Frame::I420, planes, strides, width, height, 0, 1234, 33333);
    }

    static constexpr std::int32_t kStride = 16;
    std::vector<std::uint8_t> bytes[3];
    std::uint8_t* planes[4] = {};
    std::int32_t strides[4] = {};
    // Declared last and so destroyed first, before the bytes it wraps.
    std::unique_ptr<Frame> frame;
};

TEST(Frame, CopyOfOddI420TakesTheTruncatedChromaRowByRow) {
    WrappedI420 source(5, 3);
    EXPECT_EQ(source.frame->external, 1);
    Frame target;
    target.copyFrom(*source.frame);
    EXPECT_EQ(target.external, 0);
    EXPECT_EQ(target.timestamp, 1234);
    EXPECT_EQ(target.duration, 33333);
    ASSERT_EQ(target.size, 36);
    // Poison the bytes that must stay untouched, then copy again into the same buffer.
    std::uint8_t* buffer = target.planes[0];
    std::fill(buffer, buffer + target.size, 0xEE);
    target.copyFrom(*source.frame);
    EXPECT_EQ(target.planes[0], buffer);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 8; ++column) {
            // Source rows are 16 bytes apart and target rows 8. Only the 5 picture bytes of a row
            // are copied, so columns 5 to 7, the padding, keep the poison.
            const std::uint8_t expected = column < 5 ? source.bytes[0][row * 16 + column] : 0xEE;
            EXPECT_EQ(target.planes[0][row * 8 + column], expected) << row << "," << column;
        }
    }
    // One chroma row (3 / 2) of two bytes (5 / 2) per plane.
    for (int plane = 1; plane < 3; ++plane) {
        EXPECT_EQ(target.planes[plane][0], source.bytes[plane][0]);
        EXPECT_EQ(target.planes[plane][1], source.bytes[plane][1]);
        EXPECT_EQ(target.planes[plane][2], 0xEE);
    }
    EXPECT_EQ(target.planes[2][4], 0xEE);  // no second chroma row
}

TEST(Frame, CopyOfOneRowI420HasNoChroma) {
    WrappedI420 source(4, 1);
    Frame target;
    target.copyFrom(*source.frame);
    ASSERT_EQ(target.size, 8);  // 4 of Y, 2 of each chroma plane laid out but never copied
    std::fill(target.planes[0], target.planes[0] + target.size, 0xEE);
    target.copyFrom(*source.frame);
    // The height gives 1 / 2 = 0 chroma rows. The range from planes[1] to byte 8 spans both chroma
    // planes, so all 4 bytes must still be poison.
    EXPECT_EQ(std::vector<std::uint8_t>(target.planes[1], target.planes[0] + 8), std::vector<std::uint8_t>(4, 0xEE));
    EXPECT_EQ(std::vector<std::uint8_t>(target.planes[0], target.planes[0] + 4),
              std::vector<std::uint8_t>(source.bytes[0].begin(), source.bytes[0].begin() + 4));
}

TEST(Frame, CopyOfNv12AndI422FollowsTheirPlanes) {
    for (const std::uint8_t format : {Frame::NV12, Frame::I422}) {
        Frame source;
        source.reset(format, 6, 4);
        for (std::int32_t i = 0; i < source.size; ++i) {
            // 7 is odd, so a value comes back only after 256 bytes, more than either layout holds;
            // a byte copied from the wrong place shows.
            source.planes[0][i] = static_cast<std::uint8_t>(i * 7);
        }
        Frame target;
        target.copyFrom(source);
        ASSERT_EQ(target.size, source.size);
        EXPECT_EQ(target.format, format);
        // Equal strides: the rows cover the picture bytes of every plane.
        EXPECT_EQ(target.planes[0][5], source.planes[0][5]);
        EXPECT_EQ(target.planes[1][0], source.planes[1][0]);
        // At 6 x 4, NV12 halves the chroma height, so its last row is 1, and a row has 3 U and V
        // pairs, ending at byte 5. I422 keeps all 4 rows, with 3 bytes in each plane's row, ending
        // at byte 2.
        const int lastChromaRow = format == Frame::NV12 ? 1 : 3;
        const int lastChromaByte = format == Frame::NV12 ? 5 : 2;
        EXPECT_EQ(target.planes[1][lastChromaRow * target.strides[1] + lastChromaByte],
                  source.planes[1][lastChromaRow * source.strides[1] + lastChromaByte]);
    }
}

TEST(Frame, CopyOfOnePlaneFormatsIsOneBlock) {
    Frame source;
    // 4 pixels of 3 bytes fill a 12-byte row without padding, so all 24 bytes belong to the
    // picture and can be compared in one go.
    source.reset(Frame::RGB24, 4, 2);
    for (std::int32_t i = 0; i < source.size; ++i) {
        source.planes[0][i] = static_cast<std::uint8_t>(i);
    }
    source.timestamp = 99;
    Frame target;
    target.copyFrom(source);
    std::uint8_t* buffer = target.planes[0];
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 24), std::vector<std::uint8_t>(source.planes[0], source.planes[0] + 24));
    EXPECT_EQ(target.timestamp, 99);
    // Same geometry again: the buffer is reused.
    target.copyFrom(source);
    EXPECT_EQ(target.planes[0], buffer);
}

TEST(Frame, CopyOfAnOpaqueSourceNeverReadsPastItsStatedSize) {
    Frame target;
    target.reset(Frame::Opaque, 1, 1, 64);
    std::vector<std::uint8_t> small(8, 0x11);
    std::uint8_t* planes[4] = {small.data()};
    std::int32_t strides[4] = {8};
    const Frame source(Frame::Opaque, planes, strides, 1, 1, 8, 0, 0);
    // Both frames are Opaque at 1 x 1, so the target keeps its 64 bytes. The copy has to stop at
    // the source's 8, as going by the target's size would read past the end of the vector.
    target.copyFrom(source);
    EXPECT_EQ(target.size, 64);
    EXPECT_EQ(target.planes[0][7], 0x11);
}

// Sizes worked out in 32 bits wrap round (4 x 65536 x 65536 is 0, 4 x 46341 x 46341 a little
// over 2^33) to a buffer far smaller than the planes: such a geometry is refused, through every
// way a frame takes one, and leaves the frame as it was.
TEST(Frame, GeometriesBeyondThe32BitSizeOrNegativeAreRefused) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The cases break the limit at different points. BGRA at 2^29 x 1 needs 2^31 bytes, one more
    // than kMax. RGB24 with height 0 has a total of 0, so only a check of the stride itself
    // catches it. YUY2 at 65536 x 32768 comes to 2^32, which wraps to 0. I422 at 40000 x 40000 has
    // a luma plane of 1.6 * 10^9 bytes that fits, but twice that with chroma does not.
    const struct {
        const char* name;
        std::uint8_t format;
        std::int32_t width, height, explicitSize;
    } cases[] = {
        {"RGBA 46341 x 46341", Frame::RGBA, 46341, 46341, 0},
        {"RGBA 65536 x 65536", Frame::RGBA, 65536, 65536, 0},
        {"BGRA 2^29 x 1", Frame::BGRA, 1 << 29, 1, 0},
        {"RGB24 stride beyond 32 bits", Frame::RGB24, kMax, 0, 0},
        {"YUY2 65536 x 32768", Frame::YUY2, 65536, 32768, 0},
        {"I420 46341 x 46341", Frame::I420, 46341, 46341, 0},
        {"I420 widest", Frame::I420, kMax, 1, 0},
        {"I422 40000 x 40000", Frame::I422, 40000, 40000, 0},
        {"NV12 widest", Frame::NV12, kMax, 2, 0},
        {"negative width", Frame::RGBA, -4, 2, 0},
        {"negative height", Frame::I420, 4, -2, 0},
        {"negative opaque size", Frame::Opaque, 1, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.reset(Frame::RGBA, 3, 2);
        frame.timestamp = 7;
        std::uint8_t* const buffer = frame.planes[0];
        EXPECT_THROW(frame.reset(c.format, c.width, c.height, c.explicitSize), std::length_error);

        std::uint8_t* planes[4] = {buffer};
        std::int32_t strides[4] = {};
        // Wrapping such a geometry does not throw; the refusal comes when copyFrom has to lay out
        // the target. The planes point at a buffer of just 24 bytes, so the throw has to come
        // before any byte is copied.
        const Frame source(c.format, planes, strides, c.width, c.height, c.explicitSize, 0, 0);
        EXPECT_THROW(frame.copyFrom(source), std::length_error);

        // These are the values of the first reset: rows of 3 * 4 = 12 bytes, two of them. A frame
        // that took over the new fields before throwing would describe planes larger than the
        // buffer it still holds.
        EXPECT_EQ(frame.format, Frame::RGBA);
        EXPECT_EQ(frame.width, 3);
        EXPECT_EQ(frame.height, 2);
        EXPECT_EQ(frame.size, 24);
        EXPECT_EQ(frame.strides[0], 12);
        EXPECT_EQ(frame.planes[0], buffer);
        EXPECT_EQ(frame.timestamp, 7);
    }
}

}  // namespace
}  // namespace tlv::media::video
