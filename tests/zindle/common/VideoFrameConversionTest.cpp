// Every frame format the video item accepts comes out as the same upright ARGB picture.
#include "zindle/common/VideoFrameConversion.h"

#include "tests/zindle/support/MessageLog.h"

#include <QColor>
#include <QVector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A 4 × 2 picture: a red and a green column pair on the top row, white and black on the bottom.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kExpected[2][4] = {{kRed, kRed, kGreen, kGreen}, {kWhite, kWhite, kBlack, kBlack}};

// Studio-range BT.601 values of the colours above, as the engine's YUV frames carry them.
struct Yuv {
    uint8_t y, u, v;
};
const Yuv kRedYuv{81, 90, 240};
const Yuv kGreenYuv{145, 54, 34};
const Yuv kWhiteYuv{235, 128, 128};
const Yuv kBlackYuv{16, 128, 128};

// The planes of one frame; the frame record points into them.
struct FrameData {
    QVector<QByteArray> planes;
    TLVVideoFrame frame;

    FrameData(int32_t format, QVector<QByteArray> data, QVector<int32_t> strides) : planes(std::move(data))
    {
        std::memset(&frame, 0, sizeof frame);
        frame.format = format;
        frame.width = 4;
        frame.height = 2;
        for (int i = 0; i < planes.size(); ++i) {
            frame.plane[i] = reinterpret_cast<const uint8_t *>(planes[i].constData());
            frame.stride[i] = strides[i];
        }
    }
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// I420 carries one chroma sample per 2 × 2 block, so its rows share colours: red and green on
// both rows.
FrameData i420Frame()
{
    const Yuv r = kRedYuv, g = kGreenYuv;
    return FrameData(TLV_FRAME_FORMAT_I420,
                     {bytes({r.y, r.y, g.y, g.y, 0, 0, r.y, r.y, g.y, g.y, 0, 0}), bytes({r.u, g.u}), bytes({r.v, g.v})},
                     {6, 1, 1});
}

FrameData yuy2Frame(int32_t format)
{
    const Yuv r = kRedYuv, g = kGreenYuv, w = kWhiteYuv, b = kBlackYuv;
    return FrameData(format,
                     {bytes({r.y, r.u, r.y, r.v, g.y, g.u, g.y, g.v, w.y, w.u, w.y, w.v, b.y, b.u, b.y, b.v})}, {8});
}

// Bottom row first, each pixel as blue, green, red bytes; rows padded to 16 bytes.
FrameData rgb24Frame()
{
    return FrameData(TLV_FRAME_FORMAT_RGB24,
                     {bytes({255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9,
                             0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 9})},
                     {16});
}

// Blue, green, red, alpha bytes; the alpha of the bottom row is kept as it comes.
FrameData argbFrame()
{
    return FrameData(TLV_FRAME_FORMAT_ARGB,
                     {bytes({0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                             255, 255, 255, 128, 255, 255, 255, 128, 0, 0, 0, 128, 0, 0, 0, 128})},
                     {16});
}

bool near(QRgb actual, QRgb expected, int tolerance)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

TEST(VideoFrameConversionTest, EachFormatBecomesTheSameUprightArgbPicture)
{
    struct Case {
        const char *name;
        FrameData data;
        bool rowsShareColours;
        int alphaOfBottomRow;
    };
    const Case cases[] = {
        {"I420", i420Frame(), true, 255},
        {"YUY2", yuy2Frame(kFrameFormatYuy2), false, 255},
        {"YUY2 under its second code", yuy2Frame(kFrameFormatYuy2Alternate), false, 255},
        {"RGB24 bottom-up", rgb24Frame(), false, 255},
        {"ARGB", argbFrame(), false, 128},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QImage image;
        ASSERT_TRUE(convertVideoFrame(row.data.frame, image));
        ASSERT_EQ(image.size(), QSize(4, 2));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                const QRgb expected = kExpected[row.rowsShareColours ? 0 : y][x];
                const QRgb actual = image.pixel(x, y);
                EXPECT_TRUE(near(actual, expected, 3))
                    << x << "," << y << " is " << QColor(actual).name().toStdString() << ", expected "
                    << QColor(expected).name().toStdString();
                EXPECT_EQ(qAlpha(actual), y == 0 ? 255 : row.alphaOfBottomRow) << x << "," << y;
            }
        }
    }
}

TEST(VideoFrameConversionTest, APictureOfTheSameSizeIsReusedAnotherSizeReplacesIt)
{
    const FrameData first = argbFrame();
    QImage image;
    ASSERT_TRUE(convertVideoFrame(first.frame, image));
    const uchar *pixels = image.constBits();
    ASSERT_TRUE(convertVideoFrame(i420Frame().frame, image));
    EXPECT_EQ(image.constBits(), pixels);

    FrameData narrower = argbFrame();
    narrower.frame.width = 2;
    ASSERT_TRUE(convertVideoFrame(narrower.frame, image));
    EXPECT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(1, 0), kRed);
    EXPECT_EQ(image.pixel(0, 1), qRgba(255, 255, 255, 128));
}

TEST(VideoFrameConversionTest, AnUnknownFormatLeavesANullPictureAndIsLogged)
{
    const MessageLog log;
    FrameData frame = argbFrame();
    QImage image;
    ASSERT_TRUE(convertVideoFrame(frame.frame, image));
    frame.frame.format = 5;
    EXPECT_FALSE(convertVideoFrame(frame.frame, image));
    EXPECT_TRUE(image.isNull());
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Unsupported frame format: 5")));
}

} // namespace
