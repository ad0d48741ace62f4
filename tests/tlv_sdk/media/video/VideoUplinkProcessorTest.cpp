// The uplink processor over the real VP8 encoder, serializer and paced RTP sender, on
// workers that run on a test clock.
#include "tlv_sdk/src/client/core/media/video/VideoUplinkProcessor.h"

#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/ObservedEncoder.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::int64_t kHour = 3600000000;

// The serializer, with the FEC packet floor the processor sets recorded.
class ObservedSerializer : public RtpPayloadSerializerVP8 {
public:
    void setMinPacketsPerFrame(std::uint32_t count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        floors_.push_back(count);
        RtpPayloadSerializerVP8::setMinPacketsPerFrame(count);
    }
    std::vector<std::uint32_t> floors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return floors_;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint32_t> floors_;
};

Bytes rrcs(std::int32_t value) {
    Bytes bytes = {0x80, 204, 0, 3, 1, 2, 3, 4, 'R', 'R', 'C', 'S', 0, 0, 0, 0};
    utils::rtp::writeU32(bytes.data() + 12, static_cast<std::uint32_t>(value));
    return bytes;
}

Bytes receiverReport(std::uint8_t fractionLost) {
    Bytes bytes = {0x81, 201, 0, 7, 1, 2, 3, 4, 0x5E, 0xED, 0x00, 0x01, fractionLost};
    bytes.resize(32, 0);
    return bytes;
}

// 50 of 100 packets lost: the sender asks for FEC at the next receiver report.
Bytes lossyExtendedReport() {
    Bytes bytes = {0x80, 207, 0, 5, 1, 2, 3, 4, 6, 0, 0, 2, 0x5E, 0xED, 0x00, 0x01};
    bytes.resize(24, 0);
    utils::rtp::writeU16(bytes.data() + 18, 100);
    utils::rtp::writeU32(bytes.data() + 20, 50);
    return bytes;
}

class VideoUplinkProcessorTest : public ::testing::Test {
protected:
    ~VideoUplinkProcessorTest() override {
        encoder_->open();
        processor_.reset();
        // A task still running holds the processor, and may read the test's clock: both
        // threads end here, before the clock goes with the test.
        worker_->stop();
        senderWorker_->stop();
    }

    void create(std::uint32_t bitrate, bool screen = false, std::int64_t statsWaitMicros = 2000000,
                std::uint32_t maxQueueDelay = 0, float pacingFactor = 1.0f) {
        VideoUplinkProcessor::Settings settings;
        settings.pacingFactor = pacingFactor;
        settings.maxQueueDelay = maxQueueDelay;
        settings.ssrc = kSsrc;
        settings.targetBitrate = bitrate;
        settings.complexity = static_cast<std::uint32_t>(-6);
        settings.screen = screen;
        settings.statsWaitMicros = statsWaitMicros;
        processor_ = VideoUplinkProcessor::create(settings, encoder_, serializer_, framePool_, packetPool_, nullptr,
                                                  worker_, senderWorker_);
        processor_->setPacketCallback([this](const Packet&) { ++sent_; });
        settle();
    }

    std::shared_ptr<Frame> picture(int index, int width = kWidth, int height = kHeight) {
        auto frame = framePool_->acquire();
        frame->reset(Frame::I420, width, height);
        test::paintMovingPicture(*frame, index);
        frame->timestamp = clock_.now();
        frame->duration = 33333;
        return frame;
    }

    // Both workers have run what is due, including what each posted to the other.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            test::settle(*worker_);
            test::settle(*senderWorker_);
        }
    }

    void rtcp(Bytes bytes) {
        processor_->onRtcpPacket(Packet(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        settle();
    }

    // A first frame, then time for the sender's rates to settle: from then on its reports may steer FEC.
    void startSending() {
        processor_->processFrame(picture(0));
        settle();
        test::runFor(clock_, *senderWorker_, 4100000, 20000);
    }

    // Reported loss of 10 %: the sender asks for FEC, and keeps it on once it is.
    void askForFec() {
        rtcp(lossyExtendedReport());
        rtcp(receiverReport(26));
    }

    test::ManualClock clock_;
    std::shared_ptr<TaskWorker> worker_ = clock_.worker();
    std::shared_ptr<TaskWorker> senderWorker_ = clock_.worker();
    std::shared_ptr<test::ObservedEncoder> encoder_ = std::make_shared<test::ObservedEncoder>();
    std::shared_ptr<ObservedSerializer> serializer_ = std::make_shared<ObservedSerializer>();
    std::shared_ptr<ObjectPool<Frame>> framePool_ = std::make_shared<ObjectPool<Frame>>();
    std::shared_ptr<ObjectPool<Packet>> packetPool_ = std::make_shared<ObjectPool<Packet>>();
    std::shared_ptr<VideoUplinkProcessor> processor_;
    std::atomic<int> sent_{0};
};

TEST_F(VideoUplinkProcessorTest, AThirdFrameOfferedWhileTwoWaitIsReturnedUnencoded) {
    create(500);
    encoder_->close();
    processor_->processFrame(picture(0));
    encoder_->waitForEncodeCalls(1);  // the first is in the encoder, still counted as pending
    processor_->processFrame(picture(1));
    const auto third = picture(2);
    Frame* const thirdAddress = third.get();
    processor_->processFrame(third);
    ASSERT_EQ(framePool_->idleCount(), 1u);
    EXPECT_EQ(framePool_->acquire().get(), thirdAddress);

    encoder_->open();
    settle();
    EXPECT_EQ(encoder_->maps().size(), 2u);
    processor_->processFrame(picture(3));  // room again
    settle();
    EXPECT_EQ(encoder_->maps().size(), 3u);
}

TEST_F(VideoUplinkProcessorTest, FrameRatesAreMeasuredEveryTwoSecondsAndAveraged) {
    create(500);
    const std::int64_t start = clock_.now();
    int index = 0;
    // 60 frames in the first 2 s, 20 in the next 2 s.
    const auto offer = [&](int frames, std::int64_t from, std::int64_t span) {
        for (int i = 0; i < frames; ++i) {
            clock_.advance(from + span * i / frames - (clock_.now() - start));
            processor_->processFrame(picture(index++));
            settle();
        }
    };
    offer(60, 0, 2000000);
    offer(20, 2000000, 2000000);
    clock_.advance(start + 4000000 - clock_.now());
    processor_->processFrame(picture(index++));
    settle();

    const VideoUplinkProcessor::Stats stats = processor_->getStats();
    EXPECT_EQ(stats.rateUpdates, 2u);
    EXPECT_EQ(stats.inputFps, 20u);  // 30, then (10 - 30) / 2 on top
    EXPECT_EQ(stats.outputFps, 20u);
    EXPECT_EQ(stats.lastRateUpdate, start + 4000000);
    EXPECT_EQ(stats.width, static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(stats.height, static_cast<std::uint32_t>(kHeight));
    EXPECT_GT(stats.psnr, 250u);  // tenths of a dB
    EXPECT_EQ(stats.psnrSamples, 8u);
    EXPECT_GT(sent_.load(), 0);
}

TEST_F(VideoUplinkProcessorTest, StatisticsThatTimeOutComeBackPartial) {
    create(500, false, 50000);
    processor_->processFrame(picture(0));
    settle();
    encoder_->close();
    processor_->processFrame(picture(1));
    encoder_->waitForEncodeCalls(2);

    test::LogCapture log;
    const auto asked = std::chrono::steady_clock::now();
    const VideoUplinkProcessor::Stats stats = processor_->getStats();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(log.contains(logging::ERROR, "Failed to get uplink stats"));
    EXPECT_EQ(stats.width, 0u);
    EXPECT_EQ(stats.framesIn, 0u);

    encoder_->open();
    settle();
    EXPECT_EQ(processor_->getStats().framesIn, 2u);  // the late snapshot harmed nothing
}

// FEC comes on at the sender's request only once the receiver has reported its queueing
// ("RRCS"), and not within 10 s of a high report; a high report at a low bitrate turns it off.
TEST_F(VideoUplinkProcessorTest, RrcsReportsGateFec) {
    create(100);
    startSending();
    askForFec();
    EXPECT_TRUE(serializer_->floors().empty()) << "no report from the receiver yet";

    rtcp(rrcs(12));
    EXPECT_EQ(processor_->getStats().rrcsValue, 12);
    rtcp(rrcs(-13));
    const VideoUplinkProcessor::Stats stats = processor_->getStats();
    EXPECT_EQ(stats.rrcsValue, -13);
    EXPECT_EQ(stats.lastRrcsTime, clock_.now());
    askForFec();
    EXPECT_TRUE(serializer_->floors().empty()) << "blocked for 10 s after a high report";

    clock_.advance(9900000);
    askForFec();
    EXPECT_TRUE(serializer_->floors().empty());
    clock_.advance(100000);
    askForFec();
    EXPECT_EQ(serializer_->floors(), std::vector<std::uint32_t>{4});

    rtcp(rrcs(12));  // not high: FEC stays
    EXPECT_EQ(serializer_->floors(), std::vector<std::uint32_t>{4});
    rtcp(rrcs(-13));  // high at 100 kbit/s: FEC off
    EXPECT_EQ(serializer_->floors(), (std::vector<std::uint32_t>{4, 0}));
}

TEST_F(VideoUplinkProcessorTest, HighRrcsAtAHigherBitrateLeavesFecOn) {
    create(500);
    startSending();
    rtcp(rrcs(0));
    rtcp(receiverReport(0));
    rtcp(lossyExtendedReport());
    rtcp(receiverReport(0));
    ASSERT_EQ(serializer_->floors(), std::vector<std::uint32_t>{4});
    rtcp(rrcs(40));
    EXPECT_EQ(serializer_->floors(), std::vector<std::uint32_t>{4});
}

// The system time set back or forward an hour between reports or frames.
class UplinkProcessorWallClockStep : public VideoUplinkProcessorTest,
                                     public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(UplinkProcessorWallClockStep, FrameRateWindowsKeepTheirTwoSeconds) {
    create(500);
    int index = 0;
    const auto offer = [&](int frames, std::int64_t interval) {
        for (int i = 0; i < frames; ++i) {
            processor_->processFrame(picture(index++));
            settle();
            clock_.advance(interval);
        }
    };
    // 20 fps, from the frame that opens the first window, with the step halfway through it.
    offer(20, 50000);
    clock_.stepWall(GetParam());
    offer(20, 50000);
    offer(20, 100000);  // 10 fps
    offer(1, 0);        // 4 s after the first frame

    const VideoUplinkProcessor::Stats stats = processor_->getStats();
    EXPECT_EQ(stats.rateUpdates, 2u);
    EXPECT_EQ(stats.inputFps, 15u);  // 20, then (10 - 20) / 2 on top
    EXPECT_EQ(stats.lastRateUpdate, clock_.now()) << "stamped by the wall clock";
}

TEST_P(UplinkProcessorWallClockStep, FecStaysBlockedForTenSecondsAfterAHighReport) {
    create(100);
    startSending();
    rtcp(rrcs(-13));
    clock_.stepWall(GetParam());
    clock_.advance(9900000);
    askForFec();
    EXPECT_TRUE(serializer_->floors().empty()) << "9.9 s after the high report";
    clock_.advance(100000);
    askForFec();
    EXPECT_EQ(serializer_->floors(), std::vector<std::uint32_t>{4}) << "10 s after it";
}

INSTANTIATE_TEST_SUITE_P(BackAndForward, UplinkProcessorWallClockStep, ::testing::Values(-kHour, kHour));

// A key frame at 64 kbit/s keeps the sender's queue busy for a long while; how long its
// oldest packet has waited decides whether the next frame is encoded at all.
TEST_F(VideoUplinkProcessorTest, FramesAreSkippedWhileTheSendQueueIsTooOld) {
    const struct {
        std::uint32_t maxQueueDelay;
        std::int64_t waited;  // µs
        bool encoded;
    } cases[] = {
        {50, 99000, true},    // limits below 100 ms count as 100 ms
        {50, 100000, false},
        {150, 149000, true},
        {150, 150000, false},
        {0, 500000, true},    // no limit
    };
    for (const auto& c : cases) {
        clock_.advance(1000000);  // the shared encoder takes only pictures newer than its last
        create(64, false, 2000000, c.maxQueueDelay);
        processor_->processFrame(picture(0, 320, 240));
        settle();
        const std::size_t before = encoder_->maps().size();
        clock_.advance(c.waited);
        processor_->processFrame(picture(1, 320, 240));
        test::settle(*worker_);
        EXPECT_EQ(encoder_->maps().size() - before, c.encoded ? 1u : 0u)
            << "limit " << c.maxQueueDelay << " ms, waited " << c.waited << " µs";
        settle();
    }
}

TEST_F(VideoUplinkProcessorTest, BitrateHasAFloorAndLeavesRoomForFec) {
    create(500);
    processor_->setBitrate(32);
    settle();
    EXPECT_EQ(encoder_->bitrates().back(), 64u);
    processor_->setBitrate(800);
    settle();
    EXPECT_EQ(encoder_->bitrates().back(), 800u);
}

// The pacing factor given at creation already paces the first frame, ahead of any change
// of the bitrate.
TEST_F(VideoUplinkProcessorTest, PacingFactorPacesFromTheStart) {
    std::map<float, std::size_t> sentBytes;
    for (const float factor : {1.0f, 4.0f}) {
        clock_.advance(1000000);  // the shared encoder takes only pictures newer than its last
        create(64, false, 2000000, 0, factor);
        std::size_t& bytes = sentBytes[factor];
        processor_->setPacketCallback([&bytes](const Packet& packet) {
            if (!packet.isRtcp()) {
                bytes += packet.size;
            }
        });
        processor_->requestKeyFrame();
        processor_->processFrame(picture(0, 320, 240));
        settle();
        test::runFor(clock_, *senderWorker_, 100000, RtpSender::kTickMicros);
    }
    // Whole packets of up to 1200 bytes against 800 or 3200 bytes of budget in 100 ms.
    EXPECT_GE(sentBytes[4.0f], 2 * sentBytes[1.0f]);
}

// Screen content: the encoder is told which macroblocks changed since the last frame it took.
TEST_F(VideoUplinkProcessorTest, ScreenFramesCarryAChangeMap) {
    create(500, true);
    constexpr int kScreenWidth = 40;  // the last macroblock column is 8 pixels wide
    constexpr int kScreenHeight = 32;
    const auto still = [&] {
        auto frame = picture(0, kScreenWidth, kScreenHeight);
        std::fill(frame->planes[0], frame->planes[0] + frame->strides[0] * kScreenHeight, 100);
        return frame;
    };
    processor_->processFrame(still());
    settle();
    auto changed = still();
    changed->planes[0][20 * changed->strides[0] + 39] = 7;  // row 1, column 2 (clipped)
    processor_->processFrame(changed);
    settle();
    processor_->processFrame(picture(1, 48, 32));  // a new size: no map
    settle();

    const auto maps = encoder_->maps();
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_FALSE(maps[0].has_value());
    ASSERT_TRUE(maps[1].has_value());
    EXPECT_EQ(maps[1]->rows, 2u);
    EXPECT_EQ(maps[1]->columns, 3u);
    EXPECT_EQ(maps[1]->map, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(maps[2].has_value());
}

}  // namespace
}  // namespace tlv::media::video
