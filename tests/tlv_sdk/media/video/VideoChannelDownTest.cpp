// The receiving half of a video channel with the VP8 codec family: the bounded queue in front
// of its worker, the dispatch by SSRC, a transport change that drops what waits, the
// statistics and settings, the synchronization center handed over while a packet is handled;
// and end to end, camera pictures sent by an uplink stream over a
// loop transport come out decoded at the participant's sink.
#include "tlv_sdk/src/client/core/media/video/VideoChannelDown.h"

#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/video/VideoUplinkStream.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/ratecontrol/RembRate.h"

#include "tests/tlv_sdk/media/video/DownlinkPackets.h"
#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/Gate.h"
#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/SizeRecordingSink.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/PollUntil.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::downlink;
using test::SizeRecordingSink;
using namespace std::chrono_literals;

constexpr VideoChannelDown::LocalSsrcs kLocal{0x100, 0x101, 0x102};
constexpr std::int64_t kSharer = 7;      // shares screen kScreen
constexpr std::uint32_t kScreen = 0x700;
constexpr std::int64_t kCamera = 8;      // sends camera layers kCameraHigh and kCameraLow
constexpr std::uint32_t kCameraHigh = 0x800;
constexpr std::uint32_t kCameraLow = 0x801;
constexpr std::int64_t kSecond = 1000000;

// The packet sender of the channel: keeps the REMB rates it is given, and holds the sending
// thread at a PLI while its gate is closed.
class GatedSender : public comm::MediaTransport {
public:
    void sendPacket(const std::uint8_t* data, int length) override {
        if (utils::rtp::isRemb(data, static_cast<std::size_t>(length))) {
            std::lock_guard<std::mutex> lock(mutex_);
            rembRates_.push_back(RembRate::fromField(data + 17).bitsPerSecond());
        }
        if (isPli(Bytes(data, data + length))) {
            pliGate.pass();
        }
    }
    std::vector<std::uint32_t> rembRates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return rembRates_;
    }
    void connect(const comm::MediaEndpointDescription&, const logic::TransportSettings&, TransportTypeListener) override {}
    void stop() override {}
    void startP2p(const comm::MediaEndpointDescription&) override {}
    void stopP2p() override {}
    void renegotiateKeys() override {}
    void setMediaPacketHandler(MediaPacketHandler) override {}
    void setErrorHandler(ErrorHandler) override {}
    void setServerReflexiveHandler(ServerReflexiveHandler) override {}
    void addTransportTypeListener(std::weak_ptr<const void>, TransportTypeListener) override {}
    void getTransportType(TransportTypeListener) override {}
    void getMaxPacketSize(MaxPacketSizeHandler) override {}

    test::Gate pliGate;

private:
    std::mutex mutex_;
    std::vector<std::uint32_t> rembRates_;
};

// A channel on a test clock with a screen share of kSharer and the camera of kCamera, whose
// two layers take turns as the marker that tells the worker has handled everything before.
class VideoChannelDownTest : public ::testing::Test {
protected:
    VideoChannelDownTest() {
        channel_->addScreenParticipant(kScreen, kSharer, sink_, false);
        channel_->addParticipant(kCameraHigh, kCameraLow, kCamera, sink_, false);
        channel_->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    }

    void send(Bytes bytes) { deliver(*channel_, std::move(bytes), static_cast<std::uint64_t>(clock_.now())); }
    void sendScreen() {
        send(interFramePacket(kScreen, screenSequence_, screenSequence_ * 9000U));
        ++screenSequence_;
    }

    // Sends RTP on the camera layer not shown; returns that layer.
    std::uint32_t sendMarker() {
        const std::uint32_t layer = markerOnHigh_ ? kCameraHigh : kCameraLow;
        markerOnHigh_ = !markerOnHigh_;
        send(interFramePacket(layer, markerSequence_, markerSequence_ * 9000U));
        ++markerSequence_;
        return layer;
    }

    // Until the channel shows that layer, every packet sent before it has been handled.
    bool waitUntilShown(std::uint32_t layer) {
        return test::pollUntil([&] {
            const std::vector<MediaStats> stats = channel_->getStats(kCamera);
            return !stats.empty() && stats[0].ssrc == layer;
        });
    }

    void drain() { ASSERT_TRUE(waitUntilShown(sendMarker())); }

    // The screen RTP bytes counted since the screen stream's statistics started: two seconds
    // on, one more packet makes the stream compute its rate, half the bytes a second.
    std::int64_t countedScreenBytes() {
        drain();
        clock_.advance(2 * kSecond);
        sendScreen();
        drain();
        const std::vector<MediaStats> stats = channel_->getStats(kSharer);
        EXPECT_FALSE(stats.empty());
        return stats.empty() ? -1 : 2 * std::int64_t{stats[0].netBps};
    }

    test::ManualClock clock_;
    std::shared_ptr<GatedSender> sender_ = std::make_shared<GatedSender>();
    std::shared_ptr<SizeRecordingSink> sink_ = std::make_shared<SizeRecordingSink>();
    std::shared_ptr<VideoChannelDown> channel_ =
        VideoChannelDown::create(kLocal, VideoNetworkMonitor::create(), std::make_shared<VideoChannelVP8>(), sender_,
                                 {clock_.function(), clock_.function()});
    std::uint16_t screenSequence_ = 1;
    std::uint16_t markerSequence_ = 1;
    bool markerOnHigh_ = true;
};

// The worker is held at the PLI the screen stream's first undecodable frame asks for; the
// packets sent meanwhile wait in its queue. 100-byte packets: the screen stream has counted
// its first two before the hold.
TEST_F(VideoChannelDownTest, QueueHoldsTwoHundredPacketsAndDropsAWholeBacklog) {
    struct Case {
        const char* what;
        int screenPacketsHeld;
        std::int64_t countedBytes;
    } cases[] = {
        {"199 and the marker: all 200 are handled", 199, 201 * 100},
        {"the 201st drops itself and the 200 before it; the marker after them is queued", 201, 2 * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channel_->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P);  // statistics and PLI throttle start over
        channel_->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
        sender_->pliGate.close();
        sendScreen();
        sendScreen();  // lets the first go to the decoder, which asks for a key frame
        ASSERT_TRUE(sender_->pliGate.waitUntilHeld());
        for (int i = 0; i < c.screenPacketsHeld; ++i) {
            sendScreen();
        }
        const std::uint32_t marker = sendMarker();
        sender_->pliGate.open();
        ASSERT_TRUE(waitUntilShown(marker));
        EXPECT_EQ(countedScreenBytes(), c.countedBytes);
    }
}

// A transport change pauses the worker: the packets waiting for it then are dropped, the
// streams start over, and what comes afterwards is handled.
TEST_F(VideoChannelDownTest, TransportChangeDropsWhatWaitsForTheWorker) {
    sender_->pliGate.close();
    sendScreen();
    sendScreen();
    ASSERT_TRUE(sender_->pliGate.waitUntilHeld());
    for (int i = 0; i < 50; ++i) {
        sendScreen();
    }
    auto change = std::async(std::launch::async,
                             [this] { channel_->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P); });
    EXPECT_EQ(change.wait_for(50ms), std::future_status::timeout) << "the change waits for the worker";
    sender_->pliGate.open();
    change.get();
    EXPECT_TRUE(channel_->getStats(kSharer).empty()) << "the screen stream started over";
    for (int i = 0; i < 3; ++i) {
        sendScreen();
    }
    EXPECT_EQ(countedScreenBytes(), 3 * 100);
}

// The synchronization center is handed over as the channel is made, from the thread that adds
// the participants: it does not wait for the packet the worker is handling.
TEST_F(VideoChannelDownTest, HandingOverTheSynchronizationCenterDoesNotWaitForTheWorker) {
    sender_->pliGate.close();
    sendScreen();
    sendScreen();
    ASSERT_TRUE(sender_->pliGate.waitUntilHeld());
    auto handOver = std::async(std::launch::async, [this] {
        channel_->setSynchronizationCenter(std::make_shared<MediaSynchronizationCenter>());
    });
    const bool handedOver = handOver.wait_for(30s) == std::future_status::ready;
    sender_->pliGate.open();
    EXPECT_TRUE(handedOver) << "the hand-over waited for the worker";
}

// Receiver reports are meant for every stream; other RTCP and RTP only for the stream of
// their SSRC; packets without an SSRC or for none of the streams are dropped.
TEST_F(VideoChannelDownTest, PacketsReachOnlyTheStreamsTheyBelongTo) {
    test::LogCapture log;
    sendScreen();
    send(receiverReport(0xDEAD));
    send(senderReport(0xDEAD));
    send(interFramePacket(0xDEAD, 1, 9000, 300));
    send(rtcpPacket(202, kScreen, 1));  // SDES: no SSRC is read from it
    send({0x80, 200, 0});
    send(receiverReport(kScreen));
    sendScreen();
    EXPECT_EQ(countedScreenBytes(), 2 * 100) << "only the screen's own RTP counted";
    EXPECT_TRUE(log.contains(logging::WARN, "Wrong RTCP packet type 202"));
    EXPECT_TRUE(log.contains(logging::WARN, "Unknown packet type. Could not get SSRC"));
    EXPECT_TRUE(channel_->getStats(0xDEAD).empty());
}

// 400 kbit/s of screen RTP for three seconds, with a receiver report after 0.6 s whose block
// answers a sender report of a second before: from the screen's own sender the report gives
// the screen stream's rate control a round trip of 1 s, which slows the growth of the
// estimate it sends back; from a sender without a stream it changes nothing.
TEST_F(VideoChannelDownTest, ReceiverReportsReachTheStreamOfTheirSender) {
    const auto firstRemb = [this](std::optional<std::uint32_t> reportSender) {
        sender_ = std::make_shared<GatedSender>();
        channel_ = VideoChannelDown::create(kLocal, VideoNetworkMonitor::create(),
                                            std::make_shared<VideoChannelVP8>(), sender_,
                                            {clock_.function(), clock_.function()});
        channel_->addScreenParticipant(kScreen, kSharer, sink_, false);
        channel_->addParticipant(kCameraHigh, kCameraLow, kCamera, sink_, false);
        channel_->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
        for (int i = 0; i < 150; ++i) {
            send(interFramePacket(kScreen, screenSequence_, screenSequence_ * 1800U, 1000));
            ++screenSequence_;
            if (i == 30 && reportSender) {
                Bytes report = rtcpPacket(201, *reportSender, 7);
                const std::uint64_t ntp = rtcp::toNtpTime(clock_.now() - kSecond);
                utils::rtp::writeU32(report.data() + 24, rtcp::middleBits(ntp));
                send(report);
            }
            if (i % 50 == 49) {
                drain();
            }
            clock_.advance(20000);
        }
        drain();
        const std::vector<std::uint32_t> rates = sender_->rembRates();
        EXPECT_FALSE(rates.empty());
        return rates.empty() ? 0U : rates.front();
    };
    const std::uint32_t alone = firstRemb(std::nullopt);
    EXPECT_LT(firstRemb(kScreen), alone);
    EXPECT_EQ(firstRemb(0xDEAD), alone);
}

TEST_F(VideoChannelDownTest, StatisticsListTheShownStreamsOfTheUser) {
    EXPECT_TRUE(channel_->getStats(kSharer).empty()) << "nothing received yet";
    sendScreen();
    drain();
    const std::vector<MediaStats> screen = channel_->getStats(kSharer);
    ASSERT_EQ(screen.size(), 1U);
    EXPECT_EQ(screen[0].mediaKind, MEDIA_TYPE_SCREEN);
    EXPECT_EQ(screen[0].layer, 2);
    EXPECT_EQ(screen[0].userId, kSharer);
    const std::vector<MediaStats> camera = channel_->getStats(kCamera);
    ASSERT_EQ(camera.size(), 1U) << "only the shown layer";
    EXPECT_EQ(camera[0].mediaKind, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(camera[0].ssrc, kCameraHigh);
    EXPECT_EQ(camera[0].layer, 0);

    // Two seconds on, the screen's receive chain has told what playback missed: a second record.
    clock_.advance(2 * kSecond);
    sendScreen();
    drain();
    const std::vector<MediaStats> both = channel_->getStats(kSharer);
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0].layer, 2) << "the network record first";
    EXPECT_EQ(both[1].timestamp, clock_.now());
    EXPECT_EQ(both[1].userId, kSharer);
    EXPECT_EQ(both[1].ssrc, kScreen);
    EXPECT_EQ(both[1].mediaKind, MEDIA_TYPE_SCREEN);
}

TEST_F(VideoChannelDownTest, RemovingAStreamTwiceLogsAnError) {
    test::LogCapture log;
    channel_->removeParticipant(kCameraHigh, kCameraLow);
    EXPECT_EQ(log.count(logging::ERROR, "failed to remove stream with ssrc = "), 0);
    channel_->removeParticipant(kCameraHigh, kCameraLow);
    channel_->removeScreenParticipant(kScreen);
    channel_->removeScreenParticipant(kScreen);
    EXPECT_TRUE(log.contains(logging::ERROR, "failed to remove stream with ssrc = " + std::to_string(kCameraHigh)));
    EXPECT_TRUE(log.contains(logging::ERROR, "failed to remove stream with ssrc = " + std::to_string(kCameraLow)));
    EXPECT_EQ(log.count(logging::ERROR, "failed to remove stream with ssrc = "), 3);
    sendScreen();
    sendScreen();
    EXPECT_TRUE(channel_->getStats(kSharer).empty());
}

TEST_F(VideoChannelDownTest, OnlyFecAllowedIsASetting) {
    for (const char* value : {"1", "+1", "0", "+0", "-0"}) {
        EXPECT_NO_THROW(channel_->setByKey("fec.allowed", value)) << value;
    }
    for (const char* value : {"2", "true", "", "-1"}) {
        EXPECT_THROW(channel_->setByKey("fec.allowed", value), boost::bad_lexical_cast) << value;
    }
    for (const char* key : {"fec", "fec.allowed.x", "allowed", "encodercomplexity"}) {
        try {
            channel_->setByKey(key, "1");
            ADD_FAILURE() << key << " was taken";
        } catch (const logic::LogicException& e) {
            EXPECT_EQ(e.code(), error_code::kInvalidArgument) << key;
        }
    }
}

TEST_F(VideoChannelDownTest, AnSsrcThatHasAStreamKeepsIt) {
    test::LogCapture log;
    channel_->addScreenParticipant(kScreen, 99, sink_, false);
    EXPECT_TRUE(log.contains(logging::WARN, "stream with ssrc = " + std::to_string(kScreen) + " exists already"));
    sendScreen();
    drain();
    EXPECT_EQ(channel_->getStats(kSharer).size(), 1U);
    EXPECT_TRUE(channel_->getStats(99).empty());
}

// Camera pictures of 320 x 240 at 15 fps, encoded and sent by the uplink's stream over a
// loop transport, decoded by the channel and shown at the participant's sink. The channel's
// RTCP (receiver reports, REMB, PLIs) goes back to the uplink stream.
TEST(VideoChannelDownEndToEnd, CameraPicturesArriveDecodedAtTheSink) {
    auto [uplinkEnd, downlinkEnd] = test::LoopTransport::createPair();
    auto codecFamily = std::make_shared<VideoChannelVP8>();
    auto networkMonitor = VideoNetworkMonitor::create();

    VideoUplinkProcessor::Settings settings;
    settings.targetBitrate = 400;
    auto uplink = VideoUplinkStream::create(0, kCameraHigh, std::make_shared<test::FixedCpuLoad>(20, 0, 5),
                                            networkMonitor, std::make_shared<ObjectPool<Frame>>(),
                                            codecFamily->createEncoder(), codecFamily->createRtpPayloadSerializer(),
                                            std::make_shared<ObjectPool<Packet>>(), settings, {320, 240, 15, true});
    const std::shared_ptr<comm::MediaTransport> uplinkTransport = uplinkEnd;
    uplink->setPacketCallback([uplinkTransport](const Packet& packet) {
        uplinkTransport->sendPacket(packet.data, static_cast<int>(packet.size));
    });
    const std::weak_ptr<VideoUplinkStream> feedbackTarget = uplink;
    uplinkEnd->setMediaPacketHandler([feedbackTarget](const std::uint8_t* data, int length) {
        if (const auto stream = feedbackTarget.lock()) {
            stream->onRtcpPacket(Packet(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length)));
        }
    });

    auto sink = std::make_shared<SizeRecordingSink>();
    auto channel = VideoChannelDown::create(kLocal, networkMonitor, codecFamily, downlinkEnd);
    const std::weak_ptr<VideoChannelDown> receiver = channel;
    downlinkEnd->setMediaPacketHandler([receiver](const std::uint8_t* data, int length) {
        if (const auto alive = receiver.lock()) {
            Packet packet(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length));
            packet.pts = static_cast<std::uint64_t>(utils::getTimeMicros());
            alive->onPacket(packet);
        }
    });
    channel->addParticipant(kCameraHigh, kCameraLow, kCamera, sink, true);
    channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    uplink->start();

    // The capture paces itself by the sink: a picture every 66 ms until ten have been shown.
    Frame picture;
    picture.reset(Frame::I420, 320, 240);
    bool shown = false;
    for (int index = 0; index < 600 && !shown; ++index) {
        test::paintMovingPicture(picture, index);
        picture.timestamp = static_cast<std::uint64_t>(utils::getTimeMicros());
        uplink->onFrame(picture);
        shown = sink->waitFor(10, 66ms);
    }
    ASSERT_TRUE(shown);
    for (const auto& [width, height] : sink->sizes()) {
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
    }
    const std::vector<MediaStats> stats = channel->getStats(kCamera);
    ASSERT_FALSE(stats.empty()) << "the network record, and after two seconds the playback record";
    for (const MediaStats& record : stats) {
        EXPECT_EQ(record.ssrc, kCameraHigh) << "the shown layer alone";
    }
    EXPECT_EQ(stats[0].width, 320);

    uplink->stop();
    downlinkEnd->stop();
    uplinkEnd->stop();
}

}  // namespace
}  // namespace tlv::media::video
