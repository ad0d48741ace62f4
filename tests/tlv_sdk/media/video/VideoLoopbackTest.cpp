// One camera stream end to end in real time: the uplink stream, a loop that loses 5 % of
// the RTP, the receive chain with FEC recovery, the VP8 decoder and the lip sync, into a sink
// that reads each picture's number back.
#include "tests/tlv_sdk/media/video/VideoLoop.h"

#include "tlv_sdk/src/common/Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tlv::test::video_loop {
namespace {

using media::video::Frame;

constexpr auto kFrameInterval = std::chrono::microseconds(33333);
// The receiver's loss figures take a two-second interval, the sender's FEC switch a few of
// its reports: long enough for both, and FEC then at work for a while.
constexpr int kFrames = 300;

TEST(VideoLoopback, LossyLinkIsRepairedAndPicturesArriveInOrder) {
    const auto sink = std::make_shared<NumberedPictureSink>();
    VideoLoop loop(0.05, sink);
    Frame picture;
    picture.reset(Frame::I420, 160, 120);
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t startMicros = utils::getTimeMicros();
    for (int number = 0; number < kFrames; ++number) {
        std::this_thread::sleep_until(start + number * kFrameInterval);
        paintNumberedPicture(picture, number);
        picture.timestamp = static_cast<std::uint64_t>(startMicros + number * kFrameInterval.count());
        loop.capture(picture);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Damage that FEC cannot repair freezes the picture until the next key frame; the last
    // quarter of the stream still comes through.
    ASSERT_TRUE(sink->waitUntil([](const std::vector<Shown>& shown) {
        return !shown.empty() && shown.back().number >= kFrames * 3 / 4;
    })) << loop.report(sink->shown());
    const std::vector<Shown> shown = sink->shown();
    SCOPED_TRACE(loop.report(shown));

    for (std::size_t i = 1; i < shown.size(); ++i) {
        ASSERT_LT(shown[i - 1].number, shown[i].number) << "picture " << i << " shown";
    }
    EXPECT_GT(loop.lost(), 0);
    EXPECT_GT(loop.recovered(), 0u) << "FEC rebuilt lost packets";
    // Without FEC about one picture in six of the second half is shown.
    const auto secondHalf = std::count_if(shown.begin(), shown.end(),
                                          [](const Shown& frame) { return frame.number >= kFrames / 2; });
    EXPECT_GE(secondHalf, kFrames / 2 / 3);
    EXPECT_GT(loop.keyFrameRequests(), loop.pictureLossIndications());
    EXPECT_LE(loop.pictureLossIndications(), 1 + static_cast<int>(seconds)) << "at most one a second";
}

}  // namespace
}  // namespace tlv::test::video_loop
