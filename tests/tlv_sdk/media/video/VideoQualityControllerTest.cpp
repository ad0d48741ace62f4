// The uplink's rate adaptation on a test clock, fed with REMB packets.
#include "tlv_sdk/src/client/core/media/video/VideoQualityController.h"

#include "tlv_sdk/src/common/ratecontrol/FeedbackPackets.h"

#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kSsrc = 0x5EED0001;
// Microseconds, the unit of the test clock and of the wall-clock steps.
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kHour = 3600 * kSecond;

// Both bounds are whole multiples of 8 kbit/s. Later tests lean on these figures: a fresh start
// applies the lower bound, 272 at 640x480 and 472 at 1280x720 with 30 fps, and 248 is the cap at
// 320x240 with 15 fps.
TEST(VideoQualityController, BitrateWindowFollowsSizeAndFrameRate) {
    const struct {
        std::int32_t width, height, fps, upper, lower;
    } cases[] = {
        {320, 240, 15, 248, 104}, {640, 480, 30, 664, 272}, {1280, 720, 30, 1184, 472}, {1280, 720, 15, 840, 336},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoQualityController::upperBitrate(c.width, c.height, c.fps), c.upper) << c.width << "x" << c.height;
        EXPECT_EQ(VideoQualityController::lowerBitrate(c.width, c.height, c.fps), c.lower) << c.width << "x" << c.height;
    }
}

// Runs a controller on a worker driven by the test clock and records what its callbacks deliver. A
// test sets layer_, moves the clock, sends feedback and then compares the recorded lists; settling
// the worker in between is what lets the test thread touch them without a lock.
class VideoQualityControllerTest : public ::testing::Test {
protected:
    // A load of 95 % is neither headroom nor overload for the camera profile.
    explicit VideoQualityControllerTest(std::int32_t load = 95) {
        controller_ = VideoQualityController::create(CpuAdaptation::create(std::make_shared<test::FixedCpuLoad>(load, 0)), worker_);
        controller_->setApplyCallback([this](int kbps, int fps) {
            // Calls are kept in order, so comparing the whole list also proves that no extra call
            // was made.
            applied_.emplace_back(kbps, fps);
            return true;
        });
        controller_->setCongestionCallback([this](int active, int code, const std::string& message) {
            congestion_.push_back(std::to_string(active) + " " + std::to_string(code) + " " + message);
        });
        controller_->setBandwidthStateCallback([this](bool sufficient) { bandwidth_.push_back(sufficient); });
        // The controller gets a copy of layer_ at the time it asks, so a test must set the fields
        // before the feedback that is to see them.
        controller_->setLayerStateCallback([this](VideoRateAdaptation::LayerState& state) { state = layer_; });
        controller_->addProfile("camera", std::make_shared<AdaptationProfile>(AdaptationProfile{40, 47, 90, 99}));
        controller_->addProfile("screen", std::make_shared<AdaptationProfile>(AdaptationProfile{99, 99, 90, 99}));
        controller_->addSsrc(kSsrc);
    }
    // The callbacks capture this and use members that are destroyed before controller_, so the
    // controller has to stop while they still exist.
    ~VideoQualityControllerTest() override { controller_->stop(); }

    void remb(std::uint64_t bitsPerSecond) {
        // The estimate goes in as bit/s, whereas the applied rates are in kbit/s: 300000 here
        // compares with 300 there.
        const RembPacket packet = buildRembPacket(1, kSsrc, bitsPerSecond);
        controller_->onRtcpPacket(packet.data(), packet.size());
        test::settle(*worker_);
    }
    void settle() { test::settle(*worker_); }

    // Frame-rate changes at least 2 s apart; the wall clock steps by `wallStep` after the first.
    void frameRateChangesTwoSecondsApart(std::int64_t wallStep) {
        controller_->setVideoFormat(640, 480, 30);
        settle();
        // In order: the measured frame rate, the capture rate, the PSNR and the camera's kbit/s. A
        // measured 20 against the 30 set makes the controller come down to 20.
        layer_ = {20, 30, 0, 300};
        clock_.advance(kSecond);
        remb(300000);
        // The rate stays at 272 although the REMB allows 300, since the first feedback just starts
        // the estimator's clock and growth needs time to pass.
        EXPECT_EQ(applied_.back(), std::make_pair(272, 20));
        clock_.stepWall(wallStep);
        layer_.inputFps = 10;
        clock_.advance(kSecond);
        remb(300000);
        // The measured 10 already calls for a change, but it has to wait for the full two seconds.
        EXPECT_EQ(applied_.back().second, 20) << "1 s after the last change";
        clock_.advance(kSecond);
        remb(300000);
        EXPECT_EQ(applied_.back().second, 10);
        layer_.inputFps = 1;
        clock_.advance(2 * kSecond);
        remb(300000);
        EXPECT_EQ(applied_.back().second, 2) << "never below 2";
    }

    // Declared first because worker_ is initialised from it, and members are initialised in order
    // of declaration.
    test::ManualClock clock_;
    std::shared_ptr<TaskWorker> worker_ = clock_.worker();
    std::shared_ptr<VideoQualityController> controller_;
    VideoRateAdaptation::LayerState layer_;  // read on the worker, written between settles
    std::vector<std::pair<int, int>> applied_;
    std::vector<std::string> congestion_;
    std::vector<bool> bandwidth_;
};

TEST_F(VideoQualityControllerTest, CongestionIsDeclaredAndClearedWithHysteresis) {
    controller_->setVideoFormat(640, 480, 30);
    const std::string detected = "1 5 Congestion detected. Available bandwidth might be too low.";
    const std::string dissolved = "0 5 Congestion disolved.";
    for (int i = 0; i < 4; ++i) {
        remb(50000);
        // The third low estimate declares congestion, and the fourth must not declare it again.
        EXPECT_EQ(congestion_.size(), i < 2 ? 0u : 1u) << "low estimate " << i + 1;
    }
    remb(100000);  // between the thresholds: neither way
    EXPECT_EQ(congestion_, std::vector<std::string>{detected});
    // The estimate climbs back (REMB-capped) as the loss-free time grows.
    for (int i = 0; i < 3; ++i) {
        // Time has to pass because the estimate cannot jump to the 400 kbit/s of the REMB; it
        // grows with the seconds since the last one. Clearing takes three high estimates, as
        // declaring took three low ones.
        clock_.advance(30 * kSecond);
        remb(400000);
        EXPECT_EQ(congestion_.size(), i < 2 ? 1u : 2u) << "high estimate " << i + 1;
    }
    EXPECT_EQ(congestion_, (std::vector<std::string>{detected, dissolved}));
}

TEST_F(VideoQualityControllerTest, WithoutFeedbackTheStartRateHalvesEveryFiveSeconds) {
    controller_->setVideoFormat(640, 480, 30);
    settle();
    ASSERT_EQ(applied_, (std::vector<std::pair<int, int>>{{272, 30}}));
    // Five time-outs fit into 25 s. 68 kbit/s is applied as 64 and 34 as 32, so the last step,
    // from 34 to 32, brings no new call and the list ends with four entries.
    test::runFor(clock_, *worker_, 25 * kSecond, kSecond);
    // 272,000 -> 136,000 -> 68,000 -> 34,000 -> 32,000 bit/s, in whole multiples of 8 kbit/s.
    EXPECT_EQ(applied_, (std::vector<std::pair<int, int>>{{272, 30}, {136, 30}, {64, 30}, {32, 30}}));
    EXPECT_EQ(bandwidth_, (std::vector<bool>{false, false}));
    EXPECT_EQ(congestion_, std::vector<std::string>{"1 5 Congestion detected. Available bandwidth might be too low."});

    remb(300000);  // feedback stops the halving
    // Counted after the feedback, which may itself apply a rate. The 20 s that follow would hold
    // four more time-outs.
    const std::size_t calls = applied_.size();
    test::runFor(clock_, *worker_, 20 * kSecond, kSecond);
    EXPECT_EQ(applied_.size(), calls);
}

TEST_F(VideoQualityControllerTest, FrameRateChangesAtLeastTwoSecondsApart) { frameRateChangesTwoSecondsApart(0); }

class RoomyMachine : public VideoQualityControllerTest {
protected:
    // A load of 10 % counts as headroom, which the 95 % of the base fixture does not.
    RoomyMachine() : VideoQualityControllerTest(10) {}
};

TEST_F(RoomyMachine, HeadroomRaisesTheFrameRateUpToTheCaptureRate) {
    controller_->setVideoFormat(640, 480, 30);
    settle();
    // The first feedback finds 19 measured against a current 30 and lowers the rate to 19. Two
    // seconds later the same 19 keeps up with the current rate, so it is raised to 21.
    layer_ = {19, 24, 0, 300};
    clock_.advance(kSecond);
    remb(300000);
    EXPECT_EQ(applied_.back().second, 19) << "below the current rate less one: no raise";
    clock_.advance(2 * kSecond);
    remb(300000);
    EXPECT_EQ(applied_.back().second, 21);
    clock_.advance(2 * kSecond);
    layer_.inputFps = 23;
    remb(300000);
    // From a measured 23 the raise stops at 24, the second field of layer_.
    EXPECT_EQ(applied_.back().second, 24) << "capped at the capture rate";
}

TEST_F(VideoQualityControllerTest, AGoodPictureHoldsTheBitrate) {
    controller_->setVideoFormat(640, 480, 30);
    settle();
    layer_ = {30, 30, 45, 300};  // PSNR above the camera profile's 40 dB
    // Starts the estimator's clock, so that the ten seconds that follow count as growth.
    remb(600000);
    clock_.advance(10 * kSecond);
    remb(600000);  // the estimate grows to 584 kbit/s
    EXPECT_EQ(applied_, (std::vector<std::pair<int, int>>{{272, 30}})) << "held at 272 kbit/s";
    remb(200000);
    EXPECT_EQ(applied_.back(), std::make_pair(200, 30)) << "a lower estimate still lowers it";
    layer_.psnr = 30;
    clock_.advance(10 * kSecond);
    remb(600000);
    // Ten seconds of growth from 200: 200 x 1.08^10 + 1 is about 432.8, cut to the multiple of 8
    // below it.
    EXPECT_EQ(applied_.back(), std::make_pair(432, 30)) << "a poorer picture takes the estimate";
}

TEST_F(VideoQualityControllerTest, ARestartOnlyTightensTheBoundsForFiveMinutes) {
    controller_->setVideoFormat(1280, 720, 30);
    settle();
    ASSERT_EQ(applied_, (std::vector<std::pair<int, int>>{{472, 30}}));
    controller_->restart();
    // Within five minutes of the restart the old rate is kept but limited to the new format's
    // bounds: 472 is above the 248 allowed here, so it drops without a call to the channel.
    controller_->setVideoFormat(320, 240, 15);
    settle();
    EXPECT_EQ(applied_.size(), 1u) << "the channel is not called";
    layer_ = {15, 15, 45, 100};
    // The REMB is far above the cap of 248, so a call here would mean that the earlier lowering
    // had not taken place. It also counts as feedback, which keeps the time-out from halving the
    // rate during the long waits below.
    remb(1000000);
    EXPECT_EQ(applied_.size(), 1u) << "the rate was already lowered to 248 kbit/s";

    clock_.advance(301 * kSecond);
    controller_->restart();
    settle();
    // This wait, from the restart to the next format, is the one that lets the hold run out.
    clock_.advance(301 * kSecond);
    controller_->setVideoFormat(640, 480, 30);
    settle();
    EXPECT_EQ(applied_.back(), std::make_pair(272, 30)) << "a restart long ago starts afresh";

    controller_->selectProfile("screen");
    // An unknown name must not disturb the selection before it: the next format still starts at
    // its lower bound of 472.
    controller_->selectProfile("no such profile");
    controller_->setVideoFormat(1280, 720, 30);
    settle();
    EXPECT_EQ(applied_.back(), std::make_pair(472, 30)) << "a new profile starts afresh";
}

// The system time set back or forward an hour during a restart's hold or between frame-rate changes.
class QualityControllerWallClockStep : public VideoQualityControllerTest,
                                       public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(QualityControllerWallClockStep, ARestartHoldsForFiveMinutes) {
    controller_->setVideoFormat(1280, 720, 30);
    layer_ = {30, 30, 0, 300};
    remb(1000000);  // feedback, changing nothing: no time-out halves the rate while the test waits
    // A restart, the step, and `seconds` later the next format.
    const auto formatAfterRestart = [&](std::int64_t seconds, std::int32_t width, std::int32_t height, std::int32_t fps) {
        controller_->restart();
        // Settled before the step so that the restart is handled under the old wall time; the step
        // then falls inside the hold being measured.
        settle();
        clock_.stepWall(GetParam());
        clock_.advance(seconds * kSecond);
        controller_->setVideoFormat(width, height, fps);
        settle();
    };
    // The shorter wait comes first because its check compares the whole list, which must still
    // hold just the first start.
    formatAfterRestart(299, 320, 240, 15);
    EXPECT_EQ(applied_, (std::vector<std::pair<int, int>>{{472, 30}})) << "299 s after the restart: no fresh start";
    formatAfterRestart(301, 640, 480, 30);
    EXPECT_EQ(applied_.back(), std::make_pair(272, 30)) << "301 s after the restart: a fresh start";
}

TEST_P(QualityControllerWallClockStep, FrameRateChangesStayTwoSecondsApart) { frameRateChangesTwoSecondsApart(GetParam()); }

// Without loss the estimate grows 8 % a second below the REMB cap: one second's growth, not an hour's nor none.
TEST_P(QualityControllerWallClockStep, TheEstimateGrowsByTheSecondsThatPassed) {
    controller_->setVideoFormat(640, 480, 30);
    layer_ = {30, 30, 0, 300};
    // 2000 kbit/s lies well above the format's upper bound of 664, so the REMB does not limit the
    // growth under test.
    remb(2000000);  // starts the estimator's clock at 272 kbit/s
    clock_.stepWall(GetParam());
    clock_.advance(kSecond);
    remb(2000000);
    // 272 x 1.08 + 1 = 294.76, cut to 288. No growth would leave 272, and an hour's growth would
    // run far past 288.
    EXPECT_EQ(applied_.back(), std::make_pair(288, 30)) << "272 kbit/s x 1.08 + 1 kbit/s, in steps of 8";
}

// Runs the tests of this suite twice, once with the clock set back and once with it set forward.
INSTANTIATE_TEST_SUITE_P(BackAndForward, QualityControllerWallClockStep, ::testing::Values(-kHour, kHour));

TEST_F(VideoQualityControllerTest, BandwidthIsReportedSufficientOnlyWithoutCameraTraffic) {
    controller_->setVideoFormat(640, 480, 30);
    settle();
    layer_ = {0, 0, 0, 100};
    controller_->checkBandwidthState();
    settle();
    // With camera traffic there is no report at all, not a report of false.
    EXPECT_TRUE(bandwidth_.empty());
    layer_.cameraKbps = 0;
    controller_->checkBandwidthState();
    settle();
    EXPECT_EQ(bandwidth_, std::vector<bool>{true});
}

// The channel may let go of the controller on the controller's own thread, inside a feedback
// task that called back into it: the task still finishes.
TEST_F(VideoQualityControllerTest, StopFromItsOwnTaskLetsTheTaskFinish) {
    controller_->setVideoFormat(640, 480, 30);  // a fresh start at 272 kbit/s
    settle();
    std::promise<void> applied;
    // Replaced after the first start has settled, so that its apply call goes to the fixture's
    // list and not to the promise, which can be set just once.
    controller_->setLayerStateCallback([this](VideoRateAdaptation::LayerState&) { controller_->stop(); });
    controller_->setApplyCallback([&applied](int, int) {
        applied.set_value();
        return true;
    });
    // 150 kbit/s is below the current 272, so the task has a lower rate to apply after the layer
    // callback has stopped the controller.
    const RembPacket packet = buildRembPacket(1, kSsrc, 150000);
    controller_->onRtcpPacket(packet.data(), packet.size());
    // Waiting with a limit turns a task cut short by stop() into a failure instead of a hang.
    EXPECT_EQ(applied.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(VideoQualityControllerTest, OtherRtcpIsIgnored) {
    controller_->setVideoFormat(640, 480, 30);
    settle();
    // Packet type 200 is a sender report, and a length field of 6 means 7 words of 4 bytes, the 28
    // bytes of the array.
    const std::uint8_t senderReport[28] = {0x80, 200, 0, 6};
    controller_->onRtcpPacket(senderReport, sizeof senderReport);
    // Five seconds are one time-out, which halves 272 to 136. Had the report counted as feedback,
    // the rate would have stayed at 272.
    test::runFor(clock_, *worker_, 5 * kSecond, kSecond);
    EXPECT_EQ(applied_.back(), std::make_pair(136, 30)) << "the time-out ran: the report was no feedback";
}

}  // namespace
}  // namespace tlv::media::video
