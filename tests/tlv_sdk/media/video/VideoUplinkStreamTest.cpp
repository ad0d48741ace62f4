// One outgoing stream end to end: captured frames in, RTP packets out, RTCP feedback in.
#include "tlv_sdk/src/client/core/media/video/VideoUplinkStream.h"

#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"

#include "tests/tlv_sdk/media/video/FeedbackPacket.h"
#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/ObservedEncoder.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

TEST(VideoUplinkStream, QualityScoreFallsWithLoadAndQueueing) {
    const struct {
        std::int32_t totalCpu, queueDelay;
        std::uint16_t quality;
    } cases[] = {
        {0, 0, 100}, {0, 50, 0}, {0, 80, 0}, {150, 0, 0}, {200, 0, 0}, {75, 25, 50},
        {30, 10, 91},   // 100 x (1 - 0.04 - 0.04) in single precision: just below 92
        {0, -25, 75},   // the statistic may be negative: squared all the same
        {149, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoUplinkStream::qualityScore(c.totalCpu, c.queueDelay), c.quality)
            << c.totalCpu << " % CPU, queue " << c.queueDelay;
    }
}

std::set<std::string> processThreads() {
    std::set<std::string> threads;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            threads.insert(entry->d_name);
        }
        closedir(tasks);
    }
    return threads;
}

Bytes feedback(std::uint8_t format, std::uint8_t type, const Bytes& fci) {
    return test::feedbackPacket(format, type, fci);
}

class VideoUplinkStreamTest : public ::testing::Test {
protected:
    VideoUplinkStreamTest() {
        VideoUplinkProcessor::Settings settings;
        settings.targetBitrate = 800;
        settings.complexity = static_cast<std::uint32_t>(-6);
        stream_ = VideoUplinkStream::create(2, kSsrc, std::make_shared<test::FixedCpuLoad>(75, 0, 12), nullptr, framePool_, encoder_,
                                            std::make_shared<RtpPayloadSerializerVP8>(),
                                            std::make_shared<ObjectPool<Packet>>(), settings, {160, 120, 15, true});
        stream_->setPacketCallback([sent = sent_](const Packet& packet) {
            std::lock_guard<std::mutex> lock(sent->mutex);
            sent->packets.emplace_back(packet.data, packet.data + packet.size);
            sent->arrived.notify_all();
        });
    }

    bool waitForSentPackets(std::size_t count) {
        std::unique_lock<std::mutex> lock(sent_->mutex);
        return sent_->arrived.wait_for(lock, std::chrono::seconds(20), [&] { return sent_->packets.size() >= count; });
    }

    void rtcp(Bytes bytes) { stream_->onRtcpPacket(Packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()))); }

    // A 320x240 camera picture, as I420.
    void capture(std::int64_t timestamp, int index) {
        Frame picture;
        picture.reset(Frame::I420, 320, 240);
        test::paintMovingPicture(picture, index);
        picture.timestamp = timestamp;
        stream_->onFrame(picture);
    }

    std::shared_ptr<test::ObservedEncoder> encoder_ = std::make_shared<test::ObservedEncoder>();
    std::shared_ptr<ObjectPool<Frame>> framePool_ = std::make_shared<ObjectPool<Frame>>();
    // Shared with the sending thread, which may hold the stream a moment after the test drops it.
    struct SentPackets {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<Bytes> packets;
    };
    std::shared_ptr<SentPackets> sent_ = std::make_shared<SentPackets>();
    std::shared_ptr<VideoUplinkStream> stream_;
};

TEST_F(VideoUplinkStreamTest, FeedbackAsksForKeyFrames) {
    stream_->start();
    rtcp(feedback(1, 206, {}));                              // PLI: one
    rtcp(feedback(4, 206, {9, 9, 9, 9, 42, 0, 0, 0}));       // FIR: one
    rtcp(feedback(1, 205, {0, 7, 0, 1, 0, 9, 0, 0}));        // NACK with two entries: two
    rtcp(feedback(2, 206, {0x00, 0x08, 0x00, 0x45}));        // SLI: none
    rtcp(feedback(1, 206, {}));                              // PLI: one, after everything above
    encoder_->waitForKeyFrameRequests(5);
    stream_->requestKeyFrame();
    encoder_->waitForKeyFrameRequests(6);
    EXPECT_EQ(encoder_->keyFrameRequests(), 6);
}

TEST_F(VideoUplinkStreamTest, InactiveStreamIgnoresFeedbackAndAnswersZero) {
    rtcp(feedback(1, 206, {}));
    EXPECT_EQ(stream_->getPsnr(), 0);
    EXPECT_EQ(stream_->getSentKbps(), 0);
    EXPECT_EQ(stream_->getInputFrameRate(), 0);
    EXPECT_EQ(stream_->getFrameRate(), 0);
    stream_->start();
    rtcp(feedback(1, 206, {}));
    encoder_->waitForKeyFrameRequests(1);
    EXPECT_EQ(encoder_->keyFrameRequests(), 1) << "the PLI before start was dropped";
}

TEST_F(VideoUplinkStreamTest, NonRtcpPacketsAreLogged) {
    stream_->start();
    test::LogCapture log;
    rtcp({0x80, 200, 0});  // too short for RTCP
    Bytes rtp = {0x80, 100, 0, 1, 0, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE};
    rtcp(rtp);
    EXPECT_TRUE(log.contains(logging::WARN, "(" + std::to_string(kSsrc) + ") uplink got unexpected RTP packet: SSRC = 0"));
    EXPECT_TRUE(log.contains(logging::WARN, "(" + std::to_string(kSsrc) +
                                                ") uplink got unexpected RTP packet: SSRC = " +
                                                std::to_string(0xCAFEBABEu)));
}

// 30 pictures a second offered to a 15 fps stream of 160x120: the filter thins them, the
// rest are scaled down, encoded and leave as RTP.
TEST_F(VideoUplinkStreamTest, CapturedFramesAreThinnedScaledAndSent) {
    stream_->start();
    constexpr std::int64_t kStart = 1765584000000000;
    FrameRateFilter sameFilter(15);  // tells which frames the stream's filter lets through
    int passed = 0;
    for (int i = 0; i < 30; ++i) {
        const std::int64_t timestamp = kStart + i * 33333;
        capture(timestamp, i);
        if (!sameFilter.shouldDrop(timestamp)) {
            encoder_->waitForEncodeCalls(++passed);  // never more than two waiting
        }
    }
    ASSERT_LT(passed, 30);
    ASSERT_TRUE(waitForSentPackets(15));
    EXPECT_EQ(encoder_->maps().size(), static_cast<std::size_t>(passed));
    EXPECT_NEAR(stream_->getFrameRate(), 30, 1);  // the smoothed interval is still settling

    const MediaStats stats = stream_->getStats();
    EXPECT_EQ(stats.userId, -1);
    EXPECT_EQ(stats.ssrc, kSsrc);
    EXPECT_EQ(stats.layer, 2);
    EXPECT_EQ(stats.width, 160);
    EXPECT_EQ(stats.height, 120);
    EXPECT_EQ(stats.cpu, 12);
    EXPECT_EQ(stats.totalCpu, 75);
    EXPECT_EQ(stats.quality, 75);  // no queueing reported
    EXPECT_GT(stats.psnr, 250);
}

TEST_F(VideoUplinkStreamTest, ReconfigureLeavesZeroesAlone) {
    stream_->start();
    stream_->reconfigure(0, 0, 0);  // neither filter nor size changes
    capture(1765584000000000, 0);
    encoder_->waitForEncodeCalls(1);
    stream_->reconfigure(80, 60, 0);
    capture(1765584000100000, 1);
    encoder_->waitForEncodeCalls(2);
    stream_->stop();  // clears the statistics once the frames are done
    stream_->start();
    capture(1765584000200000, 2);
    encoder_->waitForEncodeCalls(3);
    const MediaStats stats = stream_->getStats();
    EXPECT_EQ(stats.width, 80);
    EXPECT_EQ(stats.height, 60);
}

// libvpx's worker threads spin-wait for each other: at the sizes a camera sends they cost several
// times the processor time of one thread and make frames later, whatever the cores allow.
TEST_F(VideoUplinkStreamTest, TheEncoderStartsNoThreadsOfItsOwn) {
    stream_->start();
    stream_->reconfigure(1280, 720, 0);
    const std::set<std::string> before = processThreads();
    capture(1765584000000000, 0);
    ASSERT_TRUE(waitForSentPackets(1));
    std::vector<std::string> started;
    for (const std::string& thread : processThreads()) {
        if (before.count(thread) == 0) {
            started.push_back(thread);
        }
    }
    EXPECT_TRUE(started.empty()) << started.size() << " threads started on a machine of 4 cores";
}

}  // namespace
}  // namespace tlv::media::video
