// One received video stream with its real receive chain, rate control and VP8 payload
// reading, in front of a scripted player: the transport-type gate, the key-frame request
// throttle, the switch between camera layers, the statistics and the rate control's range.
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkStream.h"

#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/ratecontrol/RembRate.h"

#include "tests/tlv_sdk/media/video/DownlinkPackets.h"
#include "tests/tlv_sdk/media/video/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::downlink;

constexpr std::uint32_t kHigh = 0x1000;
constexpr std::uint32_t kLow = 0x1001;
constexpr std::uint32_t kLocal = 0x2000;
constexpr std::int64_t kUser = 77;
constexpr std::int64_t kMs = 1000;
constexpr std::uint32_t kTicksPer100Ms = 9000;

// Counts what the stream asks of it; each decode reports the scripted size and, when asked
// to, requests a key frame.
class ScriptedPlayer : public VideoDownlinkProcessor {
public:
    void setKeyFrameRequestHandler(KeyFrameRequestHandler handler) override { keyFrameRequest_ = std::move(handler); }
    void setFrameSizeHandler(FrameSizeHandler handler) override { frameSize_ = std::move(handler); }
    void registerForSync(MediaSynchronizationCenter&, std::int64_t key) override { syncKeys.push_back(key); }
    void setFrameRate(int fps) override { frameRate = fps; }
    std::int64_t getAvOffset() const override { return avOffset; }
    void reset() override { ++resets; }
    bool decode(FrameWithPartitions&) override {
        ++decodes;
        frameSize_(width, height);
        if (requestKeyFrames) {
            keyFrameRequest_();
        }
        return true;
    }

    int width = 320;
    int height = 240;
    bool requestKeyFrames = false;
    std::int64_t avOffset = 0;
    int decodes = 0;
    int resets = 0;
    int frameRate = 0;
    std::vector<std::int64_t> syncKeys;

private:
    KeyFrameRequestHandler keyFrameRequest_;
    FrameSizeHandler frameSize_;
};

// One stream as the channel builds it, with what it sent and when.
struct Received {
    std::shared_ptr<ScriptedPlayer> player = std::make_shared<ScriptedPlayer>();
    std::shared_ptr<VideoDownlinkStream> stream;
    std::uint16_t sequence = 1;
    std::uint32_t timestamp = 90000;
};

class VideoDownlinkStreamTest : public ::testing::Test {
protected:
    Received make(std::uint32_t ssrc, VideoDownlinkStream::Kind kind, bool rateControl = false) {
        Received received;
        received.stream = VideoDownlinkStream::create(
            ssrc, kUser, kind, kLocal, {116, kVp8, 117}, monitor_, std::make_shared<RtpPayloadDeserializerVP8>(),
            received.player, {clock_.function(), clock_.function()});
        received.stream->setRtcpSender([this](const std::uint8_t* bytes, std::size_t length) {
            sent_.push_back({clock_.now(), Bytes(bytes, bytes + length)});
        });
        received.stream->start(rateControl);
        return received;
    }

    // One frame a packet, 100 ms of RTP time apart: each packet releases the one before
    // from the jitter buffer to the player.
    void sendFrame(Received& received, std::size_t size = 100) {
        deliver(*received.stream, interFramePacket(received.stream->ssrc(), received.sequence++, received.timestamp, size),
                static_cast<std::uint64_t>(clock_.now()));
        received.timestamp += kTicksPer100Ms;
    }

    std::vector<std::int64_t> pliTimes() const {
        std::vector<std::int64_t> times;
        for (const auto& [at, bytes] : sent_) {
            if (isPli(bytes)) {
                EXPECT_EQ(utils::rtp::readU32(bytes.data() + 4), kLocal);
                times.push_back(at);
            }
        }
        return times;
    }

    std::vector<std::uint32_t> rembRates() const {
        std::vector<std::uint32_t> rates;
        for (const auto& [at, bytes] : sent_) {
            if (utils::rtp::isRemb(bytes.data(), bytes.size())) {
                rates.push_back(RembRate::fromField(&bytes[17]).bitsPerSecond());
            }
        }
        return rates;
    }

    test::ManualClock clock_;
    const std::int64_t start_ = clock_.now();
    std::shared_ptr<VideoNetworkMonitor> monitor_ = VideoNetworkMonitor::create();
    std::vector<std::pair<std::int64_t, Bytes>> sent_;
};

TEST_F(VideoDownlinkStreamTest, NothingIsHandledWithoutATransportType) {
    Received screen = make(kHigh, VideoDownlinkStream::kScreen);
    screen.player->requestKeyFrames = true;
    for (int i = 0; i < 5; ++i) {
        sendFrame(screen);
        deliver(*screen.stream, senderReport(kHigh), static_cast<std::uint64_t>(clock_.now()));
        clock_.advance(500 * kMs);
    }
    EXPECT_EQ(screen.player->decodes, 0);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(screen.stream->getNetworkStats().timestamp, 0);

    screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    sendFrame(screen);
    sendFrame(screen);
    EXPECT_EQ(screen.player->decodes, 2);
    EXPECT_EQ(pliTimes().size(), 1U);
    EXPECT_NE(screen.stream->getNetworkStats().timestamp, 0);
}

// The player asks for a key frame at every decode; decodes happen as frames arrive.
TEST_F(VideoDownlinkStreamTest, KeyFrameRequestsSendAtMostOnePliASecond) {
    Received screen = make(kHigh, VideoDownlinkStream::kScreen);
    screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    screen.player->requestKeyFrames = true;
    sendFrame(screen);  // the first waits for the jitter buffer's span: the next one releases both
    const std::int64_t arrivals[] = {0, 500 * kMs, 999 * kMs, 1000 * kMs, 1500 * kMs, 2500 * kMs};
    for (std::int64_t at : arrivals) {
        clock_.advance(start_ + at - clock_.now());
        sendFrame(screen);
    }
    ASSERT_EQ(screen.player->decodes, 7);
    EXPECT_EQ(pliTimes(), (std::vector<std::int64_t>{start_, start_ + 1000 * kMs, start_ + 2500 * kMs}));

    // A new path starts the stream over: the next request goes out at once.
    screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    clock_.advance(100 * kMs);
    sendFrame(screen);
    sendFrame(screen);
    EXPECT_EQ(pliTimes().size(), 4U);
}

TEST_F(VideoDownlinkStreamTest, OnlyAChangedTransportTypeStartsTheStreamOver) {
    Received screen = make(kHigh, VideoDownlinkStream::kScreen);
    const MediaTransportType types[] = {MEDIA_TRANSPORT_TYPE_UDP_RELAY, MEDIA_TRANSPORT_TYPE_UDP_RELAY,
                                        MEDIA_TRANSPORT_TYPE_UDP_P2P, MEDIA_TRANSPORT_TYPE_NOT_CONNECTED,
                                        MEDIA_TRANSPORT_TYPE_NOT_CONNECTED, MEDIA_TRANSPORT_TYPE_TCP_RELAY};
    const int resetsAfter[] = {1, 1, 2, 3, 3, 4};
    for (std::size_t i = 0; i < std::size(types); ++i) {
        screen.stream->setMediaTransportType(types[i]);
        EXPECT_EQ(screen.player->resets, resetsAfter[i]) << i;
    }
}

// RTP on the low layer makes it the shown one and starts the high layer over; the layer
// not shown ignores RTCP; a screen share is shown from the start.
TEST_F(VideoDownlinkStreamTest, RtpOnOneCameraLayerStartsTheOtherOver) {
    Received high = make(kHigh, VideoDownlinkStream::kCameraHigh);
    Received low = make(kLow, VideoDownlinkStream::kCameraLow);
    high.stream->setSibling(low.stream);
    low.stream->setSibling(high.stream);
    EXPECT_TRUE(make(0x3000, VideoDownlinkStream::kScreen).stream->isReceiving());
    for (Received* layer : {&high, &low}) {
        layer->stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
        EXPECT_FALSE(layer->stream->isReceiving());
        layer->player->resets = 0;
    }

    sendFrame(high);
    sendFrame(high);
    EXPECT_TRUE(high.stream->isReceiving());
    EXPECT_FALSE(low.stream->isReceiving());
    EXPECT_EQ(low.player->resets, 0) << "a layer that was not shown has nothing to start over";
    ASSERT_NE(high.stream->getNetworkStats().timestamp, 0);

    sendFrame(low);
    EXPECT_TRUE(low.stream->isReceiving());
    EXPECT_FALSE(high.stream->isReceiving());
    EXPECT_EQ(high.player->resets, 1);
    EXPECT_EQ(high.stream->getNetworkStats().timestamp, 0) << "statistics start over too";

    // The high layer's reset took whatever it held; its sender report is ignored.
    const int highDecodes = high.player->decodes;
    deliver(*high.stream, senderReport(kHigh), static_cast<std::uint64_t>(clock_.now()));
    sendFrame(low);
    EXPECT_EQ(high.player->decodes, highDecodes);
    EXPECT_EQ(low.player->resets, 0);

    // Back to the high layer: it restarts receiving from its next packet; the first frame waits
    // for the jitter buffer's span, the second comes whole in sequence and both go.
    sendFrame(high);
    EXPECT_EQ(high.player->decodes, highDecodes);
    sendFrame(high);
    EXPECT_TRUE(high.stream->isReceiving());
    EXPECT_EQ(low.player->resets, 1);
    EXPECT_EQ(high.player->decodes, highDecodes + 2);
}

TEST_F(VideoDownlinkStreamTest, PlayerJoinsTheUsersAudioOnlyWithACenter) {
    Received camera = make(kHigh, VideoDownlinkStream::kCameraHigh);
    camera.stream->setSynchronizationCenter(nullptr, kUser);
    EXPECT_TRUE(camera.player->syncKeys.empty());
    camera.stream->setSynchronizationCenter(std::make_shared<MediaSynchronizationCenter>(), kUser);
    EXPECT_EQ(camera.player->syncKeys, std::vector<std::int64_t>{kUser});
}

TEST_F(VideoDownlinkStreamTest, RtpUpdatesTheRatesWithThePlayersOffset) {
    Received screen = make(kHigh, VideoDownlinkStream::kScreen);
    screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    screen.player->avOffset = -2600;  // µs: -2.1 ms toward zero
    for (int i = 0; i < 20; ++i) {
        sendFrame(screen, 500);
        clock_.advance(100 * kMs);
    }
    sendFrame(screen, 500);  // two seconds after the first: the rates are computed before it counts
    const MediaStats stats = screen.stream->getNetworkStats();
    EXPECT_EQ(stats.timestamp, start_ + 2000 * kMs);
    EXPECT_EQ(stats.netBps, 5000);
    EXPECT_EQ(stats.fps, 10) << "19 decoded frames, half of 19 + 1 a second";
    EXPECT_EQ(stats.avOffset, -2);
    EXPECT_EQ(stats.width, 320);
    EXPECT_EQ(stats.ssrc, kHigh);
    EXPECT_EQ(stats.userId, kUser);
    EXPECT_EQ(stats.layer, VideoDownlinkStream::kScreen);
}

// The receive chain's record of what playback missed is the stream's second record, under
// the stream's user, until the chain starts over.
TEST_F(VideoDownlinkStreamTest, PlaybackRecordIsTheChainsUnderTheUserUntilTheChainStartsOver) {
    Received screen = make(kHigh, VideoDownlinkStream::kScreen);
    screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    for (int i = 0; i <= 20; ++i) {
        if (i == 10) {  // lost
            ++screen.sequence;
            screen.timestamp += kTicksPer100Ms;
        } else {
            EXPECT_EQ(screen.stream->getPlaybackStats().timestamp, 0) << "no interval has ended yet";
            sendFrame(screen);
        }
        clock_.advance(100 * kMs);
    }
    MediaStats playback = screen.stream->getPlaybackStats();
    EXPECT_EQ(playback.timestamp, start_ + 2000 * kMs);
    EXPECT_EQ(playback.userId, kUser);
    EXPECT_EQ(playback.ssrc, kHigh);
    EXPECT_EQ(playback.direction, 1);
    EXPECT_EQ(playback.cumulativePacketLoss, 1);
    EXPECT_EQ(screen.stream->getNetworkStats().cumulativePacketLoss, 0) << "no receiver report yet";

    screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    playback = screen.stream->getPlaybackStats();
    EXPECT_EQ(playback.timestamp, 0);
    EXPECT_EQ(playback.userId, 0);
    EXPECT_EQ(playback.ssrc, 0);
    EXPECT_EQ(playback.cumulativePacketLoss, 0);
}

// About 2 Mbit/s of 640 x 480 video: with rate control the estimate sent back stays within
// what the bitrate model gives that size at 30 fps (664 kbit/s).
TEST_F(VideoDownlinkStreamTest, DecodedSizeBoundsTheRateControlEstimate) {
    for (bool rateControl : {true, false}) {
        SCOPED_TRACE(rateControl ? "rate control" : "no rate control");
        sent_.clear();
        Received screen = make(kHigh, VideoDownlinkStream::kScreen, rateControl);
        screen.stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
        screen.player->width = 640;
        screen.player->height = 480;
        for (int i = 0; i < 500; ++i) {
            deliver(*screen.stream, interFramePacket(kHigh, screen.sequence++, screen.timestamp, 1250),
                    static_cast<std::uint64_t>(clock_.now()));
            screen.timestamp += 450;  // 5 ms
            clock_.advance(5 * kMs);
        }
        const std::vector<std::uint32_t> rates = rembRates();
        ASSERT_FALSE(rates.empty());
        if (rateControl) {
            EXPECT_LE(*std::max_element(rates.begin(), rates.end()), 664000U);
        } else {
            EXPECT_GT(*std::max_element(rates.begin(), rates.end()), 664000U);
        }
    }
}

}  // namespace
}  // namespace tlv::media::video
