// Output geometry, conversion of every captured format from colour bars, and cropping.
#include "tlv_sdk/src/client/core/media/video/PreProcessorYuv.h"

#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

// The first line holds the arguments of geometry(), where a target side of 0 is left open. The
// second holds the expected result; the crop values are total columns or rows removed, not the
// amount on each side.
struct GeometryCase {
    std::int32_t targetWidth, targetHeight, inputWidth, inputHeight;
    std::int32_t width, height, cropWidth, cropHeight;
};

// GoogleTest finds this overload by argument type and uses it to describe a failing case.
void PrintTo(const GeometryCase& c, std::ostream* out) {
    *out << c.inputWidth << "x" << c.inputHeight << " to " << c.targetWidth << "x" << c.targetHeight;
}

class PreProcessorGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PreProcessorGeometry, CropsAndScalesWithoutEnlarging) {
    const GeometryCase& c = GetParam();
    const auto g = PreProcessorYuv::geometry(c.targetWidth, c.targetHeight, c.inputWidth, c.inputHeight);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.cropWidth, c.cropWidth);
    EXPECT_EQ(g.cropHeight, c.cropHeight);
}

// In the first case a 4:3 window of 720 rows is 720 * 4 / 3 = 960 columns wide, so 1280 - 960 =
// 320 columns go. In the fifth, 640 columns at 16:9 need 360 rows, so 480 - 360 = 120 rows go.
// With one side open nothing is cropped to fit a shape: 320 columns of a 640x480 picture give 320
// * 480 / 640 = 240 rows.
INSTANTIATE_TEST_SUITE_P(Table, PreProcessorGeometry,
                         ::testing::Values(GeometryCase{640, 480, 1280, 720, 640, 480, 320, 0},   // 16:9 into 4:3
                                           GeometryCase{1280, 720, 640, 480, 640, 480, 0, 0},    // never enlarged
                                           GeometryCase{320, 0, 640, 480, 320, 240, 0, 0},       // height follows
                                           GeometryCase{0, 240, 640, 480, 320, 240, 0, 0},       // width follows
                                           GeometryCase{640, 360, 640, 480, 640, 360, 0, 120},   // 4:3 into 16:9
                                           GeometryCase{640, 0, 1366, 768, 640, 360, 0, 0},      // rounded to 4
                                           GeometryCase{2000, 0, 1002, 750, 1004, 752, 4, 0},    // input rounded up to 4
                                           GeometryCase{0, 0, 1920, 1080, 1920, 1080, 0, 0}));   // no target

// Colour bars (white, yellow, cyan, green, magenta, red, blue, black) in the top half of the
// picture and the same bars in reverse order in the bottom half, so a picture upside down
// shows at once.
constexpr int kWidth = 128;  // 16 columns a bar
constexpr int kHeight = 64;
constexpr int kBars = 8;
// Leaves room for the rounding of integer colour arithmetic, which may differ a little between the
// formulas here and the converter.
constexpr int kTolerance = 3;

struct Rgb {
    int r, g, b;
};

// The order matters, as colourAt() indexes this table by bar and mirrors the index for the lower
// half.
constexpr std::array<Rgb, kBars> kBarColours = {{{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                                 {235, 16, 235}, {235, 16, 16}, {16, 16, 235}, {16, 16, 16}}};

// Gives the colour expected at a pixel of the upright picture. At x = 20 the bar is 20 * 8 / 128 =
// 1, yellow, in the top half; in the bottom half it is 7 - 1 = 6, blue.
Rgb colourAt(int x, int y) {
    const int bar = x * kBars / kWidth;
    return kBarColours[y < kHeight / 2 ? bar : kBars - 1 - bar];
}

// Studio-range BT.601, the matrix cameras and encoders assume.
int lumaOf(const Rgb& c) { return (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16; }
// The weights add up to zero, so greys give exactly 128. For the red bar the sum is -8194, which
// gives -32 + 128 = 96.
int blueDifferenceOf(const Rgb& c) { return (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128; }
// These weights cancel for greys too. The red bar gives 24656 / 256 + 128 = 224.
int redDifferenceOf(const Rgb& c) { return (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128; }

// A captured picture in one format, in memory of its own, top-down or bottom-up.
struct Capture {
    explicit Capture(std::uint8_t captureFormat) : format(captureFormat) {}

    std::uint8_t format;
    std::vector<std::uint8_t> bytes;
    // These point into bytes. Moving a Capture keeps them valid, because the vector hands over its
    // heap buffer; a copy would still point into the original's memory.
    std::array<std::uint8_t*, 4> planes{};
    std::array<std::int32_t, 4> strides{};

    // The frame is built from pointers into this capture, so the tests keep the capture alive for
    // as long as they use the frame. The fixed time and duration let a test check that both reach
    // the output.
    Frame wrap() {
        return Frame(format, planes.data(), strides.data(), kWidth, kHeight, static_cast<std::int32_t>(bytes.size()),
                     1765584000000000, 33333);
    }
};

// Builds the bars in a packed format, where order[i] says which channel goes into byte i of a
// pixel. With {B, G, R, A} and 3 bytes a pixel, blue, green and red are written and the last entry
// is not used.
Capture packedRgb(std::uint8_t format, std::array<int, 4> order, int bytesPerPixel, bool bottomUp) {
    Capture capture(format);
    // For 3 bytes a pixel this is 128 * 3 + 4 = 388. A converter that took the width for the
    // stride would drift by 4 bytes a row and the bars would slant.
    const int stride = kWidth * bytesPerPixel + 4;  // padded rows, as capture drivers give them
    capture.bytes.assign(static_cast<std::size_t>(stride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        // In a bottom-up picture row y = 0 is stored last, at row 63 of the buffer.
        std::uint8_t* row = capture.bytes.data() + (bottomUp ? kHeight - 1 - y : y) * stride;
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = colourAt(x, y);
            const int channels[4] = {c.r, c.g, c.b, 255};
            for (int i = 0; i < bytesPerPixel; ++i) {
                row[x * bytesPerPixel + i] = static_cast<std::uint8_t>(channels[order[i]]);
            }
        }
    }
    capture.planes[0] = capture.bytes.data();
    // The stride is positive for both orientations, so the capture itself does not tell which way
    // up it is; the flip flag of the test case does.
    capture.strides[0] = stride;
    return capture;
}

// The values are indices into the channels array of packedRgb(), so they must keep its order. The
// enum is unscoped so that they convert to int in the order lists.
enum Channel { R = 0, G = 1, B = 2, A = 3 };

// Builds the bars with a separate luma plane. NV12 has one chroma plane of interleaved pairs, as
// wide as the luma; the others have two planes of half that width. I422 keeps a chroma row for
// every luma row, the rest one for every two.
Capture yuvPlanar(std::uint8_t format) {
    Capture capture(format);
    const int chromaRows = format == Frame::I422 ? kHeight : kHeight / 2;
    const int chromaWidth = format == Frame::NV12 ? kWidth : kWidth / 2;
    const int chromaPlanes = format == Frame::NV12 ? 1 : 2;
    // NV12 takes 128 * 64 + 1 * 128 * 32 = 12288 bytes, I422 128 * 64 + 2 * 64 * 64 = 16384.
    capture.bytes.assign(kWidth * kHeight + chromaPlanes * chromaWidth * chromaRows, 0);
    capture.planes[0] = capture.bytes.data();
    capture.strides[0] = kWidth;
    for (int p = 1; p <= chromaPlanes; ++p) {
        // The chroma planes follow the luma without gaps, so the second one starts a full chroma
        // plane after the first.
        capture.planes[p] = capture.bytes.data() + kWidth * kHeight + (p - 1) * chromaWidth * chromaRows;
        capture.strides[p] = chromaWidth;
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            capture.planes[0][y * kWidth + x] = static_cast<std::uint8_t>(lumaOf(colourAt(x, y)));
        }
    }
    for (int row = 0; row < chromaRows; ++row) {
        const int y = format == Frame::I422 ? row : 2 * row;
        for (int column = 0; column < kWidth / 2; ++column) {
            // The left pixel stands for its pair without averaging. That is exact here: bars are
            // 16 columns wide and the halves 32 rows high, so neither a pair of columns nor a pair
            // of rows spans two colours.
            const Rgb c = colourAt(2 * column, y);
            const auto u = static_cast<std::uint8_t>(blueDifferenceOf(c));
            const auto v = static_cast<std::uint8_t>(redDifferenceOf(c));
            if (format == Frame::NV12) {
                // NV12 stores U before V in each pair.
                capture.planes[1][row * chromaWidth + 2 * column] = u;
                capture.planes[1][row * chromaWidth + 2 * column + 1] = v;
            } else {
                capture.planes[1][row * chromaWidth + column] = u;
                capture.planes[2][row * chromaWidth + column] = v;
            }
        }
    }
    return capture;
}

// Two pixels share four bytes in the order Y, U, Y, V. The loop steps by 2, so for x = 2 it fills
// bytes 4 to 7 of the row.
Capture yuy2() {
    Capture capture(Frame::YUY2);
    capture.bytes.assign(kWidth * 2 * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = capture.bytes.data() + y * kWidth * 2;
        for (int x = 0; x < kWidth; x += 2) {
            const Rgb c = colourAt(x, y);
            row[2 * x] = static_cast<std::uint8_t>(lumaOf(c));
            row[2 * x + 1] = static_cast<std::uint8_t>(blueDifferenceOf(c));
            row[2 * x + 2] = static_cast<std::uint8_t>(lumaOf(colourAt(x + 1, y)));
            row[2 * x + 3] = static_cast<std::uint8_t>(redDifferenceOf(c));
        }
    }
    capture.planes[0] = capture.bytes.data();
    capture.strides[0] = kWidth * 2;
    return capture;
}

// Builds the picture by thinning out the I422 one: the luma is copied whole, and every second
// chroma row is dropped.
Capture i420() {
    Capture planar = yuvPlanar(Frame::I422);  // every chroma row; keep every second one
    Capture capture(Frame::I420);
    capture.bytes.assign(kWidth * kHeight * 3 / 2, 0);
    std::copy(planar.planes[0], planar.planes[0] + kWidth * kHeight, capture.bytes.begin());
    capture.planes[0] = capture.bytes.data();
    capture.strides[0] = kWidth;
    for (int p = 1; p <= 2; ++p) {
        // The planes are packed: U starts at 128 * 64 = 8192 and V at 8192 + 64 * 32 = 10240.
        capture.planes[p] = capture.bytes.data() + kWidth * kHeight + (p - 1) * (kWidth / 2) * (kHeight / 2);
        capture.strides[p] = kWidth / 2;
        for (int row = 0; row < kHeight / 2; ++row) {
            // Row 3 of the result comes from row 6 of the source, bytes 384 to 447.
            std::copy(planar.planes[p] + 2 * row * (kWidth / 2), planar.planes[p] + (2 * row + 1) * (kWidth / 2),
                      capture.planes[p] + row * (kWidth / 2));
        }
    }
    return capture;
}

// One captured format and orientation. bottomUp goes to the builder and flipFlag to the
// pre-processor, which is how a test can set what is stored apart from what is announced.
struct ConversionCase {
    const char* name;
    Capture (*make)(bool bottomUp);
    bool flipFlag;
    bool bottomUp;
};

// Every sample away from a bar's edges matches the bars' BT.601 values.
void expectBars(const Frame& out) {
    // A failed ASSERT leaves only this function, not the test that called it, which is why the
    // tests call it as their last step.
    ASSERT_EQ(out.format, Frame::I420);
    ASSERT_EQ(out.width, kWidth);
    ASSERT_EQ(out.height, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Bars are 16 columns wide, so columns 0, 1, 14 and 15 of each are skipped. The last
            // condition skips rows 32 and 33, where the lower half begins.
            if (x % (kWidth / kBars) < 2 || x % (kWidth / kBars) > kWidth / kBars - 3 || y / 2 == kHeight / 4) {
                continue;  // edges blend two bars in the chroma samples
            }
            const Rgb c = colourAt(x, y);
            ASSERT_NEAR(out.planes[0][y * out.strides[0] + x], lumaOf(c), kTolerance) << "luma at " << x << "," << y;
            // One chroma sample covers a 2x2 block: the pixel at 5,3 uses column 2 of chroma row
            // 1.
            const int chroma = (y / 2) * out.strides[1] + x / 2;
            ASSERT_NEAR(out.planes[1][chroma], blueDifferenceOf(c), kTolerance) << "U at " << x << "," << y;
            ASSERT_NEAR(out.planes[2][chroma], redDifferenceOf(c), kTolerance) << "V at " << x << "," << y;
        }
    }
}

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class PreProcessorConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(PreProcessorConversion, ColourBarsComeOutAsI420Upright) {
    const ConversionCase& c = GetParam();
    Capture capture = c.make(c.bottomUp);
    const Frame input = capture.wrap();

    PreProcessorYuv preProcessor(c.flipFlag);
    // The target equals the captured size, so nothing is cropped or scaled and only colours and
    // orientation are tested.
    preProcessor.configure(kWidth, kHeight, true);
    int delivered = 0;
    preProcessor.setOutputCallback([&](const std::shared_ptr<Frame>&) { ++delivered; });
    auto output = std::make_shared<Frame>();
    ASSERT_TRUE(preProcessor.process(input, output));
    // Checked straight after process(), so the callback has to run exactly once, before process()
    // returns.
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(output->timestamp, input.timestamp);
    EXPECT_EQ(output->duration, input.duration);
    expectBars(*output);
}

Capture rgb24(bool bottomUp) { return packedRgb(Frame::RGB24, {B, G, R, A}, 3, bottomUp); }
Capture rgba(bool bottomUp) { return packedRgb(Frame::RGBA, {R, G, B, A}, 4, bottomUp); }
Capture bgra(bool bottomUp) { return packedRgb(Frame::BGRA, {B, G, R, A}, 4, bottomUp); }
// The parameter is there only to fit the signature of ConversionCase::make; this picture and the
// other YUV ones are stored top-down in any case.
Capture i420Capture(bool) { return i420(); }
Capture i422Capture(bool) { return yuvPlanar(Frame::I422); }
Capture nv12Capture(bool) { return yuvPlanar(Frame::NV12); }
Capture yuy2Capture(bool) { return yuy2(); }

// The YUV cases are top-down and yet have the flip flag set, and they must still come out upright,
// so the flag may turn only the RGB formats. The last argument supplies the test names, which
// GoogleTest requires to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, PreProcessorConversion,
    ::testing::Values(ConversionCase{"I420", i420Capture, true, false}, ConversionCase{"I422", i422Capture, true, false},
                      ConversionCase{"NV12", nv12Capture, true, false}, ConversionCase{"YUY2", yuy2Capture, true, false},
                      ConversionCase{"RGB24BottomUp", rgb24, true, true}, ConversionCase{"RGBABottomUp", rgba, true, true},
                      ConversionCase{"BGRABottomUp", bgra, true, true}, ConversionCase{"RGB24TopDown", rgb24, false, false},
                      ConversionCase{"RGBATopDown", rgba, false, false}, ConversionCase{"BGRATopDown", bgra, false, false}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// What a pre-processor with the given target makes of the input; none when it takes nothing.
std::shared_ptr<Frame> processed(const Frame& input, bool flipFlag, std::int32_t width, std::int32_t height,
                                 bool highQuality) {
    // A new pre-processor for each call, so no size or buffer from an earlier call can affect the
    // result.
    PreProcessorYuv preProcessor(flipFlag);
    preProcessor.configure(width, height, highQuality);
    auto output = std::make_shared<Frame>();
    return preProcessor.process(input, output) ? output : nullptr;
}

// A crop gives what converting the whole picture and scaling its centre window would: for every
// format, each way up, cropping columns or rows.
TEST_P(PreProcessorConversion, CropMatchesTheWholePictureConvertedThenScaled) {
    Capture capture = GetParam().make(GetParam().bottomUp);
    const bool flip = GetParam().flipFlag;
    // The reference is the whole picture converted at its own size, so the only difference from
    // the output under test is where cropping and scaling happen.
    const auto upright = processed(capture.wrap(), flip, kWidth, kHeight, false);
    ASSERT_TRUE(upright);

    struct Target {
        std::int32_t width, height;
        bool highQuality;
    };
    // The input is 2:1. The 64x64 and 48x40 targets are narrower in shape and lose columns; 96x40
    // is 2.4:1, wider, and loses rows.
    for (const Target t : {Target{64, 64, false}, Target{96, 40, true}, Target{48, 40, false}}) {
        SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height));
        const auto g = PreProcessorYuv::geometry(t.width, t.height, kWidth, kHeight);
        // Makes sure that a target really crops; without a crop the comparison would prove nothing
        // about it.
        ASSERT_TRUE(g.cropWidth > 0 || g.cropHeight > 0);
        Frame expected;
        expected.reset(Frame::I420, g.width, g.height);
        const Frame& u = *upright;
        // Half of the crop goes from each side. With 64 columns removed the window starts at luma
        // column 32 and chroma column 16, since the chroma planes have half the size.
        const int row = g.cropHeight / 2;
        const int column = g.cropWidth / 2;
        libyuv::I420Scale(u.planes[0] + row * u.strides[0] + column, u.strides[0],
                          u.planes[1] + row / 2 * u.strides[1] + column / 2, u.strides[1],
                          u.planes[2] + row / 2 * u.strides[2] + column / 2, u.strides[2], kWidth - g.cropWidth,
                          kHeight - g.cropHeight, expected.planes[0], expected.strides[0], expected.planes[1],
                          expected.strides[1], expected.planes[2], expected.strides[2], g.width, g.height,
                          t.highQuality ? libyuv::kFilterBox : libyuv::kFilterBilinear);

        const auto output = processed(capture.wrap(), flip, t.width, t.height, t.highQuality);
        ASSERT_TRUE(output);
        ASSERT_EQ(output->width, g.width);
        ASSERT_EQ(output->height, g.height);
        const auto plane = [](const Frame& f, int p, int x, int y) { return int{f.planes[p][y * f.strides[p] + x]}; };
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            for (int y = 0; y < g.height >> shift; ++y) {
                for (int x = 0; x < g.width >> shift; ++x) {
                    // The samples must be equal, with no tolerance, so the expected picture has to
                    // be scaled with the same filter that the quality setting selects: box for
                    // high quality, bilinear otherwise.
                    ASSERT_EQ(plane(*output, p, x, y), plane(expected, p, x, y)) << "plane " << p << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(PreProcessorYuv, OpaqueFramesAreNotConverted) {
    std::vector<std::uint8_t> bytes(1000, 7);
    std::uint8_t* planes[4] = {bytes.data(), nullptr, nullptr, nullptr};
    const std::int32_t strides[4] = {1000, 0, 0, 0};
    const Frame input(Frame::Opaque, planes, strides, 20, 10, 1000, 1, 1);
    PreProcessorYuv preProcessor(true);
    // The target equals the input size, so the size cannot be the reason for the refusal.
    preProcessor.configure(20, 10, false);
    bool delivered = false;
    preProcessor.setOutputCallback([&](const std::shared_ptr<Frame>&) { delivered = true; });
    auto output = std::make_shared<Frame>();
    EXPECT_FALSE(preProcessor.process(input, output));
    EXPECT_FALSE(delivered);
    // A refused frame must leave the output as it was made, with no format, and must not reach the
    // callback.
    EXPECT_EQ(output->format, Frame::None);
}

// A 1280x720 picture in three vertical thirds: only the middle one survives the crop to 4:3.
TEST(PreProcessorYuv, CropsTheCentreOfAWidePictureAndScalesIt) {
    constexpr int kWideWidth = 1280;
    constexpr int kWideHeight = 720;
    Frame input;
    input.reset(Frame::YUY2, kWideWidth, kWideHeight);
    // Fitting 1280x720 into 4:3 removes 320 columns, 160 from each side. The bands therefore meet
    // at columns 160 and 1120, exactly at the edges of the window that is kept.
    const auto lumaOfColumn = [](int x) { return x < 160 ? 40 : (x < 1120 ? 120 : 200); };
    for (int y = 0; y < kWideHeight; ++y) {
        for (int x = 0; x < kWideWidth; ++x) {
            input.planes[0][y * input.strides[0] + 2 * x] = static_cast<std::uint8_t>(lumaOfColumn(x));
            // In YUY2 the odd bytes are chroma, and 128 is neutral, so the picture is grey.
            input.planes[0][y * input.strides[0] + 2 * x + 1] = 128;
        }
    }
    input.timestamp = 42;

    for (const bool highQuality : {false, true}) {
        PreProcessorYuv preProcessor(true);
        preProcessor.configure(640, 480, highQuality);
        auto output = std::make_shared<Frame>();
        ASSERT_TRUE(preProcessor.process(input, output));
        ASSERT_EQ(output->width, 640);
        ASSERT_EQ(output->height, 480);
        EXPECT_EQ(output->timestamp, 42);
        for (int y = 0; y < 480; y += 7) {
            // Each column is checked because a window off by a few columns would let in 40 at the
            // left edge or 200 at the right. The rows are all alike, so a sample of them is
            // enough.
            for (int x = 0; x < 640; ++x) {
                ASSERT_NEAR(output->planes[0][y * output->strides[0] + x], 120, 1) << x << "," << y;
            }
        }
    }
}

// Odd sizes, as windows have them: the picture loses its last column and row, and its chroma
// stays inside its own planes (the last chroma row of an odd height used to spill into the
// next plane).
TEST(PreProcessorYuv, OddSizedPicturesComeOutEvenWithTheirColours) {
    constexpr int kOddWidth = 33;
    constexpr int kOddHeight = 17;
    const Rgb red{235, 16, 16};
    Frame rgb;
    rgb.reset(Frame::RGB24, kOddWidth, kOddHeight);
    for (int y = 0; y < kOddHeight; ++y) {
        for (int x = 0; x < kOddWidth; ++x) {
            // RGB24 is stored here as blue, green, red, the same order that rgb24() uses.
            std::uint8_t* pixel = rgb.planes[0] + y * rgb.strides[0] + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(red.b);
            pixel[1] = static_cast<std::uint8_t>(red.g);
            pixel[2] = static_cast<std::uint8_t>(red.r);
        }
    }
    Frame i420;
    i420.reset(Frame::I420, kOddWidth, kOddHeight);
    std::fill(i420.planes[0], i420.planes[0] + kOddHeight * i420.strides[0], static_cast<std::uint8_t>(lumaOf(red)));
    // 17 / 2 gives 8 chroma rows, as many as the 16-row output has.
    std::fill(i420.planes[1], i420.planes[1] + (kOddHeight / 2) * i420.strides[1],
              static_cast<std::uint8_t>(blueDifferenceOf(red)));
    std::fill(i420.planes[2], i420.planes[2] + (kOddHeight / 2) * i420.strides[2],
              static_cast<std::uint8_t>(redDifferenceOf(red)));

    struct OddCase {
        const Frame* input;
        std::int32_t targetWidth, targetHeight, width, height;
    };
    // Odd sides lose one: the 33x17 input comes out as 32x16, and a 21x11 target gives 20x10. Both
    // run from RGB, which has to be converted, and from I420, which already has chroma planes.
    for (const OddCase& c : {OddCase{&rgb, 0, 0, 32, 16}, OddCase{&rgb, 21, 11, 20, 10}, OddCase{&i420, 0, 0, 32, 16},
                             OddCase{&i420, 21, 11, 20, 10}}) {
        SCOPED_TRACE(std::to_string(c.input->format) + " to " + std::to_string(c.targetWidth));
        PreProcessorYuv preProcessor(false);
        preProcessor.configure(c.targetWidth, c.targetHeight, false);
        auto output = std::make_shared<Frame>();
        ASSERT_TRUE(preProcessor.process(*c.input, output));
        ASSERT_EQ(output->width, c.width);
        ASSERT_EQ(output->height, c.height);
        // Every chroma sample is compared, up to the last row and column. The picture has a single
        // colour, so there are no edges to leave out.
        for (int row = 0; row < c.height / 2; ++row) {
            for (int column = 0; column < c.width / 2; ++column) {
                ASSERT_NEAR(output->planes[1][row * output->strides[1] + column], blueDifferenceOf(red), kTolerance);
                ASSERT_NEAR(output->planes[2][row * output->strides[2] + column], redDifferenceOf(red), kTolerance);
            }
        }
    }
}

TEST(PreProcessorYuv, SetSizeIgnoresZeroAndUnchangedPairs) {
    Frame input;
    input.reset(Frame::I420, 640, 480);
    PreProcessorYuv preProcessor(true);
    preProcessor.configure(320, 240, false);
    auto output = std::make_shared<Frame>();
    // One pre-processor and one output frame serve all three calls, so each result depends on the
    // sizes set before it and the output has to follow each change.
    const auto sizeAfter = [&](std::int32_t width, std::int32_t height) {
        preProcessor.setSize(width, height);
        preProcessor.process(input, output);
        return std::make_pair(output->width, output->height);
    };
    // A pair of zeros leaves the configured 320x240 in force.
    EXPECT_EQ(sizeAfter(0, 0), std::make_pair(320, 240));
    EXPECT_EQ(sizeAfter(160, 120), std::make_pair(160, 120));
    // A single zero is not ignored: it leaves the width open, and 240 rows of a 640x480 picture
    // give 240 * 640 / 480 = 320 columns.
    EXPECT_EQ(sizeAfter(0, 240), std::make_pair(320, 240));
}

}  // namespace
}  // namespace tlv::media::video
