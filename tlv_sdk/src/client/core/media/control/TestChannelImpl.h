#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/media/control/NetworkTestScore.h"
#include "tlv_sdk/src/client/core/media/control/TestChannel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tlv::media {

namespace video {
class Packet;
class RtpPacketizer;
}  // namespace video

// Measures the media path to the streamer: sends RTP packets of the transport's largest size
// at 125 % of the asked rate for the test's duration, on a thread of its own, collects the
// receiver reports that come back and condenses them into a score. A test still running when
// the channel goes ends without calling its completion.
class TestChannelImpl : public TestChannel, public std::enable_shared_from_this<TestChannelImpl> {
public:
    static constexpr std::size_t kDefaultPacketSize = 1300;
    static constexpr std::chrono::milliseconds kTestDuration = std::chrono::seconds(15);

    // Subscribes the channel to the transport's packets, types and packet size.
    static std::shared_ptr<TestChannelImpl> create(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                                                   std::chrono::milliseconds duration = kTestDuration);
    ~TestChannelImpl() override;

    TestChannelImpl(const TestChannelImpl&) = delete;
    TestChannelImpl& operator=(const TestChannelImpl&) = delete;

    // One test at a time: asked while one runs, the completion hears error 1001 at once.
    void startTest(int rateKbps, Completion completion) override;

    // Receiver reports kept for one test: about 7 come in 15 s.
    static constexpr std::size_t kMaxReports = 64;

    // The video channel's operations: custom values fail with LogicException 1002, the
    // statistics are empty, nothing is published, participants are refused with a warning, the
    // rest does nothing.
    void setMediaIssueListener(MediaIssueListener) override {}
    void onMediaEvent(const comm::MediaEventInfo&) override {}
    void setCustomValue(const std::string& key, const std::string& value) override;
    std::string getCustomValue(const std::string& key) override;
    std::vector<MediaStats> uplinkStats() override { return {}; }
    std::vector<MediaStats> downlinkStats(std::int64_t) override { return {}; }
    void setMediaFailureListener(MediaFailureListener listener) override;
    void reconfigure(std::shared_ptr<const VideoStreamSettings>) override {}
    void startCamera() override {}
    void stopCamera() override {}
    bool isPublishing() override { return false; }
    void startScreen(const std::string&, int) override {}
    void stopScreen() override {}
    bool isPublishingScreen() override { return false; }
    void addParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1, std::int64_t userId,
                        std::shared_ptr<VideoSink> sink, bool streamerFlag) override;
    void removeParticipant(std::uint32_t, std::uint32_t) override {}
    void addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink> sink,
                              bool streamerFlag) override;
    void removeScreenParticipant(std::uint32_t) override {}
    void addReceiver(std::int64_t, bool) override {}
    void removeReceiver(std::int64_t) override {}
    void setAllowedSenders(const std::set<std::int64_t>&) override {}

private:
    TestChannelImpl(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                    std::chrono::milliseconds duration);
    void init();

    // Joins the thread of a test that has ended or been told to stop.
    static void endTestThread(std::thread& test);
    void runTest(std::int32_t rateKbps, const Completion& completion);
    // The number of packets sent, or -1 when the channel went meanwhile.
    std::int32_t sendTestPackets(std::int64_t rateKbps);
    void makeTestPacket();

    // On the transport's thread.
    void onPacket(const std::uint8_t* data, int length);
    void onMediaTransportTypeChanged(MediaTransportType type);
    void onMaxPacketSize(int size);
    // From the reporter, with the lock held.
    void onReport(std::int32_t cumulativeLost, std::int32_t fractionLost, std::int32_t jitter, std::int32_t rttMs);

    const std::uint32_t ssrc_;
    const std::shared_ptr<comm::MediaTransport> transport_;
    const std::chrono::milliseconds duration_;
    MediaTransportType transportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
    std::thread testThread_;
    bool testRunning_ = false;
    std::mutex lock_;  // everything below, and the flags above
    std::condition_variable stopped_;
    std::unique_ptr<video::RtpPacketizer> reporter_;
    std::vector<std::uint8_t> buffer_;
    std::shared_ptr<video::Packet> testPacket_;
    std::vector<NetworkTestReport> reports_;
    bool stop_ = false;
    MediaFailureListener failureListener_;  // kept, never called: the test sends no camera
};

}  // namespace tlv::media
