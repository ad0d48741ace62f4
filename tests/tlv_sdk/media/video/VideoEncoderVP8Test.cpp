/*
 * Encodes synthetic pictures with a VP8 encoder and checks the frames that come out: their
 * partitions, picture ids, key frames and preview. The frame callback notes each output frame in a
 * list, and the checks read that list as soon as encode returns, so delivery must happen inside
 * the call. Two times are in play: the fixture's settable clock, which the encoder reads for
 * key-frame requests and its starting picture id, and the time stamp each picture carries. Tests
 * configure the encoder before the first picture.
 */
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

#include "tests/tlv_sdk/media/video/SyntheticVideo.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::media::video {
namespace {

constexpr std::int64_t kStart = 1765584000000000;  // microseconds since 1970
constexpr std::int64_t kFrameInterval = 33333;

// What the frame callback saw of one encoded frame.
struct Encoded {
    std::uint8_t layer;
    std::int32_t pictureId;
    std::uint16_t psnr;
    // These three vectors run in parallel, one entry per partition in the order the frame holds
    // them.
    std::vector<std::uint16_t> indices;
    std::vector<std::uint8_t> lastFlags;
    std::vector<std::uint8_t> borrowedFlags;
};

class VideoEncoderVP8Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Only plain values are copied out, so nothing in the list points into the frame or its
        // partitions once the callback has returned.
        encoder.setFrameCallback([this](FrameWithPartitions& frame) {
            Encoded seen{frame.layer, frame.pictureId, frame.psnr, {}, {}, {}};
            for (const auto& partition : frame.partitions) {
                seen.indices.push_back(partition->index);
                seen.lastFlags.push_back(partition->isLast);
                seen.borrowedFlags.push_back(partition->borrowed);
            }
            encoded.push_back(seen);
        });
    }

    // Encodes picture `index` at the given size and time; the frame's layer (key 0, inter 1).
    std::uint8_t encodeAt(std::int64_t timestamp, int width = 64, int height = 64, int index = 0) {
        picture.reset(Frame::I420, width, height);
        test::paintMovingPicture(picture, index);
        picture.timestamp = timestamp;
        picture.duration = kFrameInterval;
        // Comparing with the count before the call catches both a dropped frame and a doubled one.
        const std::size_t before = encoded.size();
        EXPECT_TRUE(encoder.encode(picture));
        EXPECT_EQ(encoded.size(), before + 1);
        // 0xFF matches neither layer, so a first picture that yields nothing also fails the
        // caller's comparison. After earlier frames this returns the previous layer, and only the
        // count check above reports the loss.
        return encoded.empty() ? 0xFF : encoded.back().layer;
    }

    std::int64_t now = kStart;
    // The clock is read through this on every call, so a test moves the encoder's time just by
    // assigning now.
    VideoEncoderVP8 encoder{[this] { return now; }};
    Frame picture;
    std::vector<Encoded> encoded;
};

TEST_F(VideoEncoderVP8Test, MovingPictureLeavesAsTwoPartitionsPerFrame) {
    encoder.configure(VideoEncoderSettings{1, 800, 8, true, 0, 0, 2, 56});
    for (int i = 0; i < 12; ++i) {
        encodeAt(kStart + i * kFrameInterval, 640, 480, i);
    }
    ASSERT_EQ(encoded.size(), 12U);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(encoded[i].layer, i == 0 ? 0 : 1);
        EXPECT_EQ(encoded[i].indices, (std::vector<std::uint16_t>{0, 1}));
        EXPECT_EQ(encoded[i].lastFlags, (std::vector<std::uint8_t>{0, 1}));
        EXPECT_EQ(encoded[i].borrowedFlags, (std::vector<std::uint8_t>{1, 1}));
        // Picture ids have 15 bits, so the mask wraps them: with a first id of 32766, frame 2 must
        // carry 0. The comparison is relative because the first id depends on the clock.
        EXPECT_EQ(encoded[i].pictureId, (encoded[0].pictureId + static_cast<std::int32_t>(i)) & 0x7FFF);
        // Measured luma PSNR x 10; real-time speed adapts to the machine load, so only a floor.
        EXPECT_GT(encoded[i].psnr, 200);
    }
}

// The first frame of a stream without a frame-rate limit has no known duration.
TEST_F(VideoEncoderVP8Test, PictureOfUnknownDurationIsEncoded) {
    encoder.configure(VideoEncoderSettings{1, 800, 8, true, 0, 0, 2, 56});
    picture.reset(Frame::I420, 64, 64);
    test::paintMovingPicture(picture, 0);
    picture.timestamp = kStart;
    // encodeAt would put the frame interval here, so this test fills in the picture and calls
    // encode itself.
    picture.duration = 0;
    EXPECT_TRUE(encoder.encode(picture));
    EXPECT_EQ(encoded.size(), 1u);
}

TEST_F(VideoEncoderVP8Test, WithoutPartitionedOutputAFrameIsOnePiece) {
    encoder.configure(VideoEncoderSettings{1, 800, 8, false, 0, 0, 2, 56});
    encodeAt(kStart);
    ASSERT_EQ(encoded.size(), 1U);
    // The single piece has index 0 and is also the last one.
    EXPECT_EQ(encoded[0].indices, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(encoded[0].lastFlags, (std::vector<std::uint8_t>{1}));
}

// Key-frame requests and frames in time order; each frame says whether it must be a key frame.
struct PacingStep {
    // The enumerator Frame hides the picture type of that name inside this struct only.
    enum Kind { Request, Frame } kind;
    std::int64_t at;  // microseconds after kStart: request time or frame time stamp
    // Read for Frame steps only; Request steps leave it false.
    bool key;
};

struct PacingCase {
    const char* name;
    std::vector<PacingStep> steps;
};

TEST_F(VideoEncoderVP8Test, ForcedKeyFramesArePacedToOnePerSecond) {
    using S = PacingStep;
    // A request falls due strictly after its deadline: asked for at 100000, a frame stamped 100000
    // stays inter and 100001 becomes key. The next deadline is one second after 100000, not after
    // the frame stamped 150000 that met the request, hence 1100000 inter and 1100001 key. A
    // request at 1200000 is already past that and waits for nothing.
    const std::vector<PacingCase> cases = {
        {"frame stamped at the deadline is not forced, the next one is",
         {{S::Request, 100000, false}, {S::Frame, 100000, false}, {S::Frame, 100001, true}, {S::Frame, 200000, false}}},
        {"a request 300 ms after a forced key frame waits until one second after it",
         {{S::Request, 100000, false}, {S::Frame, 150000, true}, {S::Request, 400000, false},
          {S::Frame, 500000, false}, {S::Frame, 1100000, false}, {S::Frame, 1100001, true}}},
        {"a second request while one is pending changes nothing",
         {{S::Request, 100000, false}, {S::Frame, 150000, true}, {S::Request, 400000, false},
          {S::Request, 700000, false}, {S::Frame, 1100001, true}, {S::Frame, 1700001, false}}},
        {"a request more than a second after the last forced key frame is due at once",
         {{S::Request, 100000, false}, {S::Frame, 150000, true}, {S::Request, 1200000, false},
          {S::Frame, 1200001, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoder.configure(VideoEncoderSettings{});
        // All cases share one encoder, so a pending request or the last forced key frame must not
        // carry over into the next case.
        encoder.reset();
        encodeAt(kStart);  // a new encoder starts with a key frame of its own
        for (const auto& step : c.steps) {
            if (step.kind == S::Request) {
                // Only requests move the clock. Frames bring their own time stamps, so the clock
                // still shows the last request's time while they are encoded.
                now = kStart + step.at;
                encoder.requestKeyFrame();
            } else {
                SCOPED_TRACE(step.at);
                EXPECT_EQ(encodeAt(kStart + step.at), step.key ? 0 : 1);
            }
        }
    }
}

TEST_F(VideoEncoderVP8Test, SizeChangeRecreatesEncoderAndPictureIdContinuesAndWraps) {
    std::int64_t seconds = kStart / 1000000;
    // Looks for a second whose starting id is two short of the wrap, so that four frames cross it:
    // 32766, 32767, 0, 1.
    while (VideoEncoderVP8::firstPictureId(seconds) != 32766) {
        ++seconds;
    }
    // Set before the first picture is encoded, because the starting id comes from this clock.
    now = seconds * 1000000;
    encoder.configure(VideoEncoderSettings{});
    encodeAt(kStart, 640, 480, 0);
    encodeAt(kStart + kFrameInterval, 640, 480, 1);
    encodeAt(kStart + 2 * kFrameInterval, 320, 240, 2);
    encodeAt(kStart + 3 * kFrameInterval, 320, 240, 3);
    ASSERT_EQ(encoded.size(), 4U);
    EXPECT_EQ(encoded[0].pictureId, 32766);
    EXPECT_EQ(encoded[1].pictureId, 32767);
    EXPECT_EQ(encoded[2].pictureId, 0);
    EXPECT_EQ(encoded[3].pictureId, 1);
    // The new size starts a new libvpx encoder, whose first frame is a key frame.
    EXPECT_EQ(encoded[1].layer, 1);
    EXPECT_EQ(encoded[2].layer, 0);
    EXPECT_EQ(encoded[3].layer, 1);
}

TEST_F(VideoEncoderVP8Test, PreviewIsTheReconstructedPicture) {
    double previewPsnr = 0;
    int previewWidth = 0;
    // Runs inside encode, while picture still holds the source it is compared with. The zero
    // starting values make the test fail if no preview arrives.
    encoder.setPreviewCallback([&](Frame& preview) {
        previewWidth = preview.width;
        previewPsnr = test::psnr(picture, preview);
    });
    encoder.configure(VideoEncoderSettings{1, 800, 8, true, 0, 0, 2, 56});
    encodeAt(kStart, 320, 240, 5);
    EXPECT_EQ(previewWidth, 320);
    EXPECT_GT(previewPsnr, 30);
    EXPECT_LT(previewPsnr, 99) << "a lossy picture, not the source";
}

}  // namespace
}  // namespace tlv::media::video
