// The sending half of the video channel: which layers run as transport, receivers, screen and
// the quality controller change, the layer events the streamer hears, the controller's calls
// into the channel, the configuration keys, RTCP for SSRCs without a stream, and the
// synthetic camera's pictures arriving in both layers at the far end of a transport.
#include "tlv_sdk/src/client/core/media/video/VideoChannelUp.h"

#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/RtpDepacketizer.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/ratecontrol/FeedbackPackets.h"

#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/ObservedEncoder.h"
#include "tests/tlv_sdk/media/video/RecordingRateAdaptation.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/MediaEventRecorder.h"
#include "tests/tlv_sdk/support/PollUntil.h"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tlv::media::video {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kHigh = 0x11110000;
constexpr std::uint32_t kLow = 0x22220000;
constexpr std::uint32_t kScreen = 0x33330000;
// The two settings differ in the fourth field alone, which switches adaptation. With it on, the
// camera starts in the high layer; with it off, the low layer is the camera's stream.
const VideoStreamSettings kAdaptive{640, 480, 15, true, false};
const VideoStreamSettings kFixed{640, 480, 15, false, false};

// VP8 with encoders the test can watch, in the order the channel asks for them: camera high,
// camera low, screen.
class ObservedCodecFamily : public VideoChannelVP8 {
public:
    // Keeps a reference next to the one handed to the channel, so a test can look at an encoder by
    // its index: 0 is camera high, 1 camera low and 2 the screen. Asking for them in another order
    // would make the tests watch the wrong encoder.
    std::shared_ptr<VideoEncoder> createEncoder() override {
        encoders.push_back(std::make_shared<test::ObservedEncoder>());
        return encoders.back();
    }
    std::vector<std::shared_ptr<test::ObservedEncoder>> encoders;
};

// A screen source the test hands frames through.
class FakeScreen : public ScreenCapture {
public:
    ScreenSources getSources() override { return {}; }
    ScreenThumbnails getThumbnails(const ScreenSources&, std::int32_t) override { return {}; }
    void startCapture(const std::string&, ErrorCallback) override {}
    void stopCapture() override {}
    std::string currentSource() override { return "desktop_0"; }
    bool isCapturing() override { return true; }
    // Records each call, repeated values included, so a test can see whether the channel sets the
    // same rate twice.
    void setFrameRate(float fps) override {
        std::lock_guard<std::mutex> lock(mutex_);
        frameRates_.push_back(fps);
    }
    float frameRate() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reads 0 until somebody sets a rate.
        return frameRates_.empty() ? 0 : frameRates_.back();
    }
    void addFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A set, so a receiver added twice still gets each picture once.
        receivers_.insert(receiver);
    }
    void removeFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) override {
        std::lock_guard<std::mutex> lock(mutex_);
        receivers_.erase(receiver);
    }

    // Hands one I420 picture, stamped with the current time, to the registered receivers on the
    // caller's thread. With no receiver registered the picture goes nowhere.
    void deliver(std::int32_t width, std::int32_t height) {
        Frame picture;
        picture.reset(Frame::I420, width, height);
        picture.timestamp = utils::getTimeMicros();
        std::set<std::shared_ptr<FrameReceiver>> receivers;
        {
            // The receivers are copied under the lock and called without it. A receiver may answer
            // a picture by calling back into this screen, for instance to set the frame rate, and
            // that takes the same non-recursive mutex. The copies also keep the receivers alive
            // during the call, so one that is removed meanwhile may still get this picture.
            std::lock_guard<std::mutex> lock(mutex_);
            receivers = receivers_;
        }
        for (const auto& receiver : receivers) {
            receiver->onFrame(picture);
        }
    }
    std::vector<float> frameRates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frameRates_;
    }
    std::size_t receiverCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return receivers_.size();
    }

private:
    std::mutex mutex_;
    std::vector<float> frameRates_;
    std::set<std::shared_ptr<FrameReceiver>> receivers_;
};

std::shared_ptr<RCamera> syntheticCamera() {
    // The camera comes without `init` or `start`. Tests about layer decisions can use it as it is;
    // those that need pictures do both themselves.
    return std::make_shared<RCamera>(std::make_shared<SyntheticCaptureDriver>());
}

bool hasBitrate(test::ObservedEncoder& encoder, std::uint32_t kbps) {
    // Searches the whole history rather than the latest value, so a bitrate that was soon replaced
    // is still found by a polling test.
    const auto bitrates = encoder.bitrates();
    return std::find(bitrates.begin(), bitrates.end(), kbps) != bitrates.end();
}

// "start 0", "stop 2", ...; empty for an event that is not about a layer.
std::string layerChange(const comm::MediaEventInfo& event) {
    if (event.type != comm::MEDIA_EVENT_START_VIDEO_LAYER && event.type != comm::MEDIA_EVENT_STOP_VIDEO_LAYER) {
        return {};
    }
    // Layer 0 is the camera's high layer, 1 its low layer and 2 the screen.
    return (event.type == comm::MEDIA_EVENT_START_VIDEO_LAYER ? "start " : "stop ") + std::to_string(event.layer);
}

// Holds what a sending channel needs, with recorders in place of the event sink and the quality
// controller. The channel itself stays null until a test calls `create`, because the settings
// differ from test to test.
class VideoChannelUpTest : public ::testing::Test {
protected:
    // Passes no CPU adaptation but does pass the recording controller, so that rate decisions come
    // from the test alone. The end-to-end tests further down do the reverse: they give a CPU
    // adaptation and leave the controller argument out.
    void create(const VideoStreamSettings& descriptor) {
        channel = VideoChannelUp::create({kHigh, kLow, kScreen}, descriptor,
                                         std::make_shared<test::FixedCpuLoad>(20, 0, 5), nullptr,
                                         VideoNetworkMonitor::create(), transports.first, events, codecs, controller);
    }

    // "start 0", "stop 2", ... since the last call.
    std::vector<std::string> layerEvents() {
        std::vector<std::string> seen;
        for (const auto& event : events->events()) {
            EXPECT_EQ(event.mediaType, MEDIA_TYPE_VIDEO);
            if (const std::string change = layerChange(event); !change.empty()) {
                seen.push_back(change);
            }
        }
        // Clearing here limits what a step is compared with to the changes since the step before
        // it.
        events->clear();
        return seen;
    }

    // One control action and the exact layer changes it must cause, in order. An empty list
    // demands that nothing changes.
    struct Step {
        const char* what;
        std::function<void()> action;
        std::vector<std::string> events;
    };

    void runSteps(const std::vector<Step>& steps) {
        // The steps share one channel, so each depends on the state the earlier ones left;
        // inserting or moving one alters what the later ones should expect. A mismatch is reported
        // under the step's name and the run goes on.
        for (const Step& step : steps) {
            step.action();
            EXPECT_EQ(layerEvents(), step.events) << step.what;
        }
    }

    std::pair<std::shared_ptr<test::LoopTransport>, std::shared_ptr<test::LoopTransport>> transports =
        test::LoopTransport::createPair();
    std::shared_ptr<test::MediaEventRecorder> events = std::make_shared<test::MediaEventRecorder>();
    std::shared_ptr<test::RecordingRateAdaptation> controller = std::make_shared<test::RecordingRateAdaptation>();
    std::shared_ptr<ObservedCodecFamily> codecs = std::make_shared<ObservedCodecFamily>();
    std::shared_ptr<RCamera> camera = syntheticCamera();
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<VideoChannelUp> channel;
};

TEST_F(VideoChannelUpTest, AdaptiveCameraLayersFollowTransportReceiversAndScreen) {
    create(kAdaptive);
    // The high layer starts with the camera. The low one joins it only with several receivers on a
    // relay, so losing either condition stops it. A screen changes the rule: the camera then
    // continues in the low layer alone, although just one receiver is left at that point, and
    // switching to peer-to-peer no longer affects it.
    runSteps({
        {"relay before the camera", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY); }, {}},
        {"camera", [&] { channel->startCamera(camera); }, {"start 0"}},
        {"several receivers", [&] { channel->setMultipleReceivers(true); }, {"start 1"}},
        {"peer-to-peer sends one layer", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P); }, {"stop 1"}},
        {"relay again", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY); }, {"start 1"}},
        {"one receiver", [&] { channel->setMultipleReceivers(false); }, {"stop 1"}},
        {"screen: the camera goes on as the low layer", [&] { channel->startScreen(screen, 1000); },
         {"stop 0", "start 2", "start 1"}},
        {"peer-to-peer with the screen", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P); }, {}},
        {"screen ends: high replaces low", [&] { channel->stopScreen(); }, {"stop 2", "stop 1", "start 0"}},
        {"camera ends", [&] { channel->stopCamera(); }, {"stop 0"}},
    });
    EXPECT_FALSE(channel->isPublishing());
    EXPECT_EQ(screen->receiverCount(), 0U);
    // The filtered journal keeps the call order: both profiles are added before one is selected,
    // the screen's selection is followed by the return to the camera's, and a single restart comes
    // last.
    EXPECT_EQ(controller->journal.callsStartingWith({"addProfile", "selectProfile", "restart"}),
              (std::vector<std::string>{"addProfile camera 40 47 90 99", "addProfile screen 99 99 90 99",
                                        "selectProfile screen", "selectProfile camera", "restart"}));
    // The high layer opens and closes the sequence. The low one starts three times in the steps
    // above (several receivers, relay again, screen) and stops three times, so its SSRC has to be
    // removed as often as it was added.
    const auto ssrcCalls = controller->journal.callsStartingWith({"addSsrc", "removeSsrc"});
    EXPECT_EQ(ssrcCalls.front(), "addSsrc " + std::to_string(kHigh));
    EXPECT_EQ(ssrcCalls.back(), "removeSsrc " + std::to_string(kHigh));
    EXPECT_EQ(std::count(ssrcCalls.begin(), ssrcCalls.end(), "addSsrc " + std::to_string(kLow)),
              std::count(ssrcCalls.begin(), ssrcCalls.end(), "removeSsrc " + std::to_string(kLow)));
}

// Without adaptation the low layer is the camera's only stream: neither a peer-to-peer path,
// one receiver nor the quality controller may stop it for the high layer, which never runs.
TEST_F(VideoChannelUpTest, FixedCameraSendsTheLowLayerAlone) {
    create(kFixed);
    // The screen starts and stops next to the low layer without touching it, since the camera is
    // already where a screen would move it. In the last step the path is peer-to-peer, so despite
    // several receivers the high layer replaces the low one instead of joining it.
    runSteps({
        {"camera", [&] { channel->startCamera(camera); }, {"start 1"}},
        {"several receivers", [&] { channel->setMultipleReceivers(true); }, {}},
        {"relay", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY); }, {}},
        {"low not wanted by the controller", [&] { controller->bandwidth(false); }, {}},
        {"low wanted by the controller", [&] { controller->bandwidth(true); }, {}},
        {"one receiver", [&] { channel->setMultipleReceivers(false); }, {}},
        {"several receivers again", [&] { channel->setMultipleReceivers(true); }, {}},
        {"peer-to-peer", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P); }, {}},
        {"screen", [&] { channel->startScreen(screen, 640); }, {"start 2"}},
        {"screen ends", [&] { channel->stopScreen(); }, {"stop 2"}},
        {"high layer asked for by the descriptor",
         [&] { channel->reconfigure(kAdaptive); }, {"stop 1", "start 0"}},
    });
    EXPECT_TRUE(channel->isPublishing());
}

TEST_F(VideoChannelUpTest, LowLayerRequestsNeedSeveralReceiversOnARelay) {
    create(kAdaptive);
    channel->setMultipleReceivers(true);
    channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    // Both conditions for the low layer hold from the outset, yet the camera starts in the high
    // layer alone: a request made before there was a camera is not remembered. Later requests
    // start and stop the low layer, except next to a screen, where it carries the camera and has
    // to stay. Once the screen ends the low layer is off again, until the return to several
    // receivers starts it without a new request.
    runSteps({
        {"low wanted without a camera", [&] { controller->bandwidth(true); }, {}},
        {"camera", [&] { channel->startCamera(camera); }, {"start 0"}},
        {"low wanted", [&] { controller->bandwidth(true); }, {"start 1"}},
        {"low wanted again", [&] { controller->bandwidth(true); }, {}},
        {"low not wanted", [&] { controller->bandwidth(false); }, {"stop 1"}},
        {"low wanted", [&] { controller->bandwidth(true); }, {"start 1"}},
        {"screen", [&] { channel->startScreen(screen, 640); }, {"stop 0", "start 2"}},
        {"low stays next to the screen", [&] { controller->bandwidth(false); }, {}},
        {"screen ends", [&] { channel->stopScreen(); }, {"stop 2", "stop 1", "start 0"}},
        {"one receiver", [&] { channel->setMultipleReceivers(false); }, {}},
        {"low wanted by one receiver", [&] { controller->bandwidth(true); }, {}},
        {"several receivers", [&] { channel->setMultipleReceivers(true); }, {"start 1"}},
        {"peer-to-peer", [&] { channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P); }, {"stop 1"}},
        {"low wanted over peer-to-peer", [&] { controller->bandwidth(true); }, {}},
    });
    // Only `true` makes the channel ask the controller for a bandwidth check. The count is
    // cumulative, so 0 followed by 1 ties the single check to the second call.
    channel->onRequestLowVideo(false);
    EXPECT_EQ(controller->journal.count("checkBandwidthState"), 0);
    channel->onRequestLowVideo(true);
    EXPECT_EQ(controller->journal.count("checkBandwidthState"), 1);
}

TEST_F(VideoChannelUpTest, ControllerAdaptsTheStreamItWatches) {
    create(kAdaptive);
    // With no stream running there is nothing to adapt, and `apply` says so by returning false.
    EXPECT_FALSE(controller->apply(500, 15)) << "nothing sent";
    const auto idle = controller->layerState();
    // One sum stands for four checks: frame rates, PSNR and bitrate all read zero while idle.
    EXPECT_EQ(idle.inputFps + idle.captureFps + idle.psnr + idle.cameraKbps, 0);

    channel->startCamera(camera);
    EXPECT_TRUE(controller->apply(500, 15));
    // Polls because the encoder may take up the new bitrate after `apply` has returned.
    ASSERT_TRUE(test::pollUntil([&] { return hasBitrate(*codecs->encoders[0], 500); }));

    channel->startScreen(screen, 1280);
    // The 10 is the channel's own figure for the screen. The source still reports 0 here, as no
    // rate has been set on it yet: the list checked below contains just the 5.
    EXPECT_EQ(controller->layerState().captureFps, 10);
    // With a screen running, the controller's target moves from the camera to the screen: the
    // bitrate goes to the third encoder and the frame rate to the capture source. Of the three
    // calls the first sets 5, the second repeats it without effect, and the third changes no frame
    // rate but still succeeds.
    EXPECT_TRUE(controller->apply(300, 5));
    EXPECT_TRUE(controller->apply(300, 5));
    EXPECT_TRUE(controller->apply(300, -1));
    EXPECT_EQ(screen->frameRates(), std::vector<float>{5}) << "set once, and never to a negative rate";
    ASSERT_TRUE(test::pollUntil([&] { return hasBitrate(*codecs->encoders[2], 300); }));

    channel->stopScreen();
    channel->stopCamera();
    // Both streams are stopped before the settings change, so the camera comes back directly in
    // the low layer.
    channel->reconfigure(kFixed);
    channel->startCamera(camera);
    EXPECT_FALSE(controller->apply(500, 15)) << "the low layer alone is not adapted";
}

TEST_F(VideoChannelUpTest, CongestionReachesTheQualityIssueCallback) {
    create(kAdaptive);
    // With no callback set the report is dropped, not kept for later: the list at the end holds
    // just the two reports that follow.
    controller->congestion(true, 4, "before a callback is set");
    std::vector<std::string> issues;
    channel->setQualityIssueCallback([&](bool active, QualityIssueType type, const std::string& message) {
        // Flattens a report to "active type message", so "1 4 ..." means that an issue of type 4
        // began and "0 4 ..." that it ended.
        issues.push_back(std::to_string(active) + " " + std::to_string(static_cast<int>(type)) + " " + message);
    });
    controller->congestion(true, 4, "Congestion detected. Available bandwidth might be too low.");
    controller->congestion(false, 4, "Congestion disolved.");
    EXPECT_EQ(issues, (std::vector<std::string>{"1 4 Congestion detected. Available bandwidth might be too low.",
                                                "0 4 Congestion disolved."}));
}

// The screen layer is as wide as asked for at most, as high as the source's aspect ratio
// makes it; its starting bitrate comes from that size.
TEST_F(VideoChannelUpTest, ScreenFramesSizeTheScreenLayer) {
    create(kAdaptive);
    // Sizes come out as multiples of four, rounded up: 997 becomes 1000, and the height for a
    // 1920x1080 source, 1000 * 1080 / 1920 = 562.5, becomes 564.
    channel->startScreen(screen, 997);  // sent at most 1000 wide
    screen->deliver(1920, 1080);
    // The same size again must not set the format a second time, so three pictures give two
    // entries. The 800x600 one is narrower than the limit and keeps its size.
    screen->deliver(1920, 1080);
    screen->deliver(800, 600);
    EXPECT_EQ(controller->journal.callsStartingWith({"setVideoFormat"}),
              (std::vector<std::string>{"setVideoFormat 1000x564@10", "setVideoFormat 800x600@10"}));
    // The expected value comes from the same function with the real layer size, so a change to the
    // bitrate formula does not break the test; a change to the size it is fed does.
    const auto starting = static_cast<std::uint32_t>(minimumBitrate({1000, 564, 10, true}));
    ASSERT_TRUE(test::pollUntil([&] { return hasBitrate(*codecs->encoders[2], starting); }));
    EXPECT_FALSE(hasBitrate(*codecs->encoders[2], static_cast<std::uint32_t>(minimumBitrate({1000, 1000, 10, true}))))
        << "not from a square picture";
}

TEST_F(VideoChannelUpTest, ConfigurationKeys) {
    create(kAdaptive);
    channel->startCamera(camera);
    using Keys = std::vector<std::string>;
    // Each outcome stands for one way out of `setCustomValue`: a normal return, a failed
    // conversion of the value, or a logic exception for a key path the channel does not know.
    enum Outcome { Accepted, BadValue, BadKey };
    // `fec.allowed` takes 0 or 1 with an optional sign, though not "-1", and no words. The other
    // values are integers: "3.5" fails, as does "2OO", which is spelled with letters, while a
    // negative burst protection passes. A key has to match in full, so both a path that is too
    // short and one with an extra part are rejected.
    const struct {
        Keys key;
        const char* value;
        Outcome outcome;
    } cases[] = {
        {{"fec", "allowed"}, "1", Accepted},
        {{"fec", "allowed"}, "+1", Accepted},
        {{"fec", "allowed"}, "0", Accepted},
        {{"fec", "allowed"}, "+0", Accepted},
        {{"fec", "allowed"}, "-0", Accepted},
        {{"fec", "allowed"}, "true", BadValue},
        {{"fec", "allowed"}, "2", BadValue},
        {{"fec", "allowed"}, "-1", BadValue},
        {{"fec", "allowed"}, "", BadValue},
        {{"fec", "protection"}, "3", Accepted},
        {{"fec", "protection"}, "3.5", BadValue},
        {{"fec", "maxdelay"}, "200", Accepted},
        {{"fec", "maxdelay"}, "2OO", BadValue},
        {{"fec", "burstprotection"}, "-2", Accepted},
        {{"encodercomplexity"}, "2", Accepted},
        {{"encodercomplexity"}, "7", Accepted},
        {{"encodercomplexity"}, "high", BadValue},
        {{"fec"}, "1", BadKey},
        {{"fec", "other"}, "1", BadKey},
        {{"fec", "allowed", "x"}, "1", BadKey},
        {{"encodercomplexity", "x"}, "1", BadKey},
        {{"bitrate"}, "1", BadKey},
    };
    for (const auto& c : cases) {
        // Labels a failure as "fec.allowed = 2". Only the first two parts of the key are shown.
        const std::string name = c.key.front() + (c.key.size() > 1 ? "." + c.key[1] : "") + " = " + c.value;
        // Any other exception type escapes the loop and fails the test.
        try {
            channel->setCustomValue(c.key, c.value);
            EXPECT_EQ(c.outcome, Accepted) << name;
        } catch (const boost::bad_lexical_cast&) {
            EXPECT_EQ(c.outcome, BadValue) << name;
        } catch (const logic::LogicException& error) {
            EXPECT_EQ(c.outcome, BadKey) << name;
            EXPECT_EQ(error.code(), 1002);
            EXPECT_STREQ(error.what(), "Current class instance is not configured to work with passed parameter type");
        }
    }
    // "-3" is a valid integer, so the call does not throw; the range is handled afterwards with a
    // warning and the default 0. The capture begins here, so the cases above cannot supply the
    // message.
    test::LogCapture log;
    channel->setCustomValue({"encodercomplexity"}, "-3");
    EXPECT_TRUE(log.contains(logging::WARN, "bad encoder complexity, using default 0"));
}

// RTCP as the transport hands it to the channel: borrowed bytes, the arrival time in `pts`.
void deliverRtcp(VideoChannelUp& channel, std::uint32_t ssrc, Bytes bytes, std::uint64_t arrivalMicros = 0) {
    // `bytes` was passed by value, so the packet points into a copy that lives only until this
    // function returns.
    Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    packet.pts = arrivalMicros;
    channel.onRtcpPacket(ssrc, packet);
}

Bytes receiverReport(std::uint32_t sender) {
    // An RTCP receiver report (type 201) with one report block. The length field counts 32-bit
    // words minus one: 7 gives (7 + 1) * 4 = 32 bytes. The block starts at byte 8 and is left zero
    // for the caller to fill in.
    Bytes packet = {0x81, 201, 0, 7, 0, 0, 0, 0};
    utils::rtp::writeU32(packet.data() + 4, sender);
    packet.resize(32, 0);
    return packet;
}

Bytes appPacket(const char* name) {
    // An RTCP application packet (type 204): eight header bytes, a four-character name and four
    // bytes of data make 16, hence the length 3. `name` needs at least four characters; its
    // terminator is not copied.
    Bytes packet = {0x80, 204, 0, 3, 0, 0, 0, 1};
    packet.insert(packet.end(), name, name + 4);
    packet.insert(packet.end(), {0, 0, 0, 9});
    return packet;
}

Bytes pictureLossIndication(std::uint32_t media) {
    // Payload-specific feedback (type 206) with format 1, a picture loss indication. The stream
    // that should send a key frame is named at byte 8, after the sender's own SSRC.
    Bytes packet = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
    utils::rtp::writeU32(packet.data() + 8, media);
    return packet;
}

TEST_F(VideoChannelUpTest, RtcpForUnknownSsrcsIsLoggedAndDropped) {
    create(kAdaptive);
    test::LogCapture log;
    // The sender number is easy to spot in the hex dump checked below, where 0x81, 201 and the
    // length 7 appear as "81 c9 00 07" followed by "ab cd ef 01".
    const Bytes report = receiverReport(0xABCDEF01);
    deliverRtcp(*channel, 77, report);
    const Bytes rrcs = appPacket("RRCS");
    deliverRtcp(*channel, 78, rrcs);
    const Bytes other = appPacket("XXXX");
    deliverRtcp(*channel, 79, other);

    EXPECT_TRUE(log.contains(logging::WARN, "unknown packet: ssrc = 77, size = 32, ["));
    EXPECT_NE(log.text().find("]\n81 c9 00 07 ab cd ef 01 00 00 00 00 00 00 00 00  ("), std::string::npos) << log.text();
    EXPECT_EQ(log.count(logging::WARN, "unknown packet: ssrc = 78"), 0) << "the receiver's RRCS report comes for every SSRC";
    EXPECT_TRUE(log.contains(logging::WARN, "unknown packet: ssrc = 79, size = 16, ["));
    // None of the three packets may reach the quality controller, whether it was logged or not.
    EXPECT_EQ(controller->journal.count("onRtcpPacket"), 0);

    // A stream that does not send ignores its feedback; a sending one takes it.
    const Bytes pli = pictureLossIndication(kHigh);
    // The channel knows this SSRC, but its stream is not running yet, so the indication goes no
    // further.
    deliverRtcp(*channel, kHigh, pli);
    EXPECT_EQ(controller->journal.count("onRtcpPacket"), 0);
    channel->startCamera(camera);
    deliverRtcp(*channel, kHigh, pli);
    // The 12 is the size of the loss indication in bytes.
    EXPECT_EQ(controller->journal.calls().back(), "onRtcpPacket 12");
    // Waiting for one request and then comparing for equality shows both that the second
    // indication got through and that the one sent before the camera started was not kept and
    // replayed.
    codecs->encoders[0]->waitForKeyFrameRequests(1);
    EXPECT_EQ(codecs->encoders[0]->keyFrameRequests(), 1);
}

// What arrives at the far end for one SSRC, decoded with the receive path's depacketizer,
// payload deserializer and decoder.
class FarEndStream {
public:
    // Wires the receive path in steps: a datagram goes through the depacketizer, media packets go
    // on to the deserializer, whole frames to the decoder, and the decoded size into `sizes_`. The
    // callbacks capture `this`, so the object must stay where it was constructed.
    explicit FarEndStream(std::uint32_t ssrc)
        : depacketizer_(pool_, VideoChannelVP8::kRedPayloadType, VideoChannelVP8::kPayloadType,
                        VideoChannelVP8::kFecPayloadType, ssrc, 1) {
        decoder_.init(true, false);
        decoder_.setFrameCallback([this](Frame& picture) { sizes_.insert({picture.width, picture.height}); });
        deserializer_.setPacketPool(pool_);
        deserializer_.setMaxPartitionSize(1 << 20);
        deserializer_.setFrameCallback([this](FrameWithPartitions& frame) { decoder_.decode(frame); });
        depacketizer_.packetOut = [this](const std::shared_ptr<Packet>& packet) {
            // Only packets with the VP8 payload type carry picture data for the deserializer;
            // others are left out here.
            if (packet->type == VideoChannelVP8::kPayloadType) {
                deserializer_.onPacket(packet);
            }
        };
        // This end sends no feedback, so reports are swallowed. Nothing has to flow back for the
        // datagrams to be decoded after the fact.
        depacketizer_.rtcpOut = [](Packet&) {};
        depacketizer_.reportOut = [](std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t) {};
    }

    void onRtp(const Bytes& datagram) { depacketizer_.onRtp(datagram.data(), datagram.size()); }
    const std::set<std::pair<std::int32_t, std::int32_t>>& sizes() const { return sizes_; }

private:
    // Has to be declared before `depacketizer_`: members are initialized in declaration order, and
    // the depacketizer's constructor takes the pool.
    std::shared_ptr<ObjectPool<Packet>> pool_ = std::make_shared<ObjectPool<Packet>>();
    VideoDecoderVP8 decoder_;
    RtpPayloadDeserializerVP8 deserializer_;
    RtpDepacketizer depacketizer_;
    std::set<std::pair<std::int32_t, std::int32_t>> sizes_;
};

// The SSRC is in bytes 8 to 11 of the RTP header, so the datagram must have at least twelve bytes.
std::uint32_t ssrcOf(const Bytes& datagram) { return utils::rtp::readU32(datagram.data() + 8); }

// Tells RTCP from RTP on a shared path by the second byte, where RTCP has its packet type, 200 to
// 207. An RTP packet matches only with the marker bit set and a payload type from 72 to 79, as 128
// + 72 = 200.
bool isRtcp(const Bytes& datagram) { return datagram.size() >= 4 && datagram[1] >= 200 && datagram[1] <= 207; }

// Frames are complete at a packet with the marker bit.
std::map<std::uint32_t, int> completeFrames(const std::vector<Bytes>& datagrams) {
    std::map<std::uint32_t, int> frames;
    for (const auto& datagram : datagrams) {
        // More than twelve bytes means that something follows the fixed RTP header. The size is
        // tested before the marker byte is read, so a short datagram is skipped, not read past its
        // end.
        if (!isRtcp(datagram) && datagram.size() > 12 && (datagram[1] & 0x80) != 0) {
            ++frames[ssrcOf(datagram)];
        }
    }
    return frames;
}

TEST(VideoChannelUpEndToEnd, SyntheticCameraArrivesInBothLayers) {
    auto [near, far] = test::LoopTransport::createPair();
    std::mutex mutex;
    std::vector<Bytes> arrived;
    // Runs on the transport's side while the test polls, so the list is guarded. The bytes are
    // copied, since the test decodes them long after the call.
    far->setMediaPacketHandler([&](const std::uint8_t* data, int length) {
        std::lock_guard<std::mutex> lock(mutex);
        arrived.emplace_back(data, data + length);
    });
    // Returns a copy, so frames are counted and decoded without holding up the handler.
    const auto arrivedSoFar = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return arrived;
    };
    auto events = std::make_shared<test::MediaEventRecorder>();
    auto cpuUsage = std::make_shared<test::FixedCpuLoad>(20, 0, 5);
    auto channel = VideoChannelUp::create({kHigh, kLow, kScreen}, kAdaptive, cpuUsage, CpuAdaptation::create(cpuUsage),
                                          VideoNetworkMonitor::create(), near, events,
                                          std::make_shared<VideoChannelVP8>());
    channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    auto camera = syntheticCamera();
    camera->init(utils::sha1Hex("synthetic/0"), 640, 480, 15);
    channel->startCamera(camera);
    // Turning on several receivers after the camera has started, on a relay, is what brings in the
    // low layer.
    channel->setMultipleReceivers(true);
    camera->acquire();  // as the video channel does
    camera->start();

    ASSERT_TRUE(test::pollUntil([&] {
        // Counts anew from the full list at each poll. `count` comes before `at` because `at`
        // throws while a layer has sent no complete frame.
        const auto frames = completeFrames(arrivedSoFar());
        return frames.count(kHigh) && frames.at(kHigh) >= 10 && frames.count(kLow) && frames.at(kLow) >= 3;
    }, std::chrono::seconds(60)));
    std::vector<MediaStats> stats;
    // The first record comes with the first rate update; the sending rate may take one more.
    ASSERT_TRUE(test::pollUntil([&] {
        stats = channel->getStats();
        return !stats.empty() && stats[0].totalKbps > 0;
    }, std::chrono::seconds(60)));
    // Capture stops first, then the layers, then the channel goes. The statistics had to be
    // fetched before this, while the stream was still sending.
    camera->stop();
    channel->stopCamera();
    channel.reset();

    // Each layer gets a decoder of its own: VP8 pictures refer to earlier ones of the same stream,
    // so mixing the two would break decoding.
    FarEndStream high(kHigh);
    FarEndStream low(kLow);
    for (const auto& datagram : arrivedSoFar()) {
        if (isRtcp(datagram)) {
            continue;
        }
        const std::uint32_t ssrc = ssrcOf(datagram);
        ASSERT_TRUE(ssrc == kHigh || ssrc == kLow) << ssrc;
        (ssrc == kHigh ? high : low).onRtp(datagram);
    }
    using Sizes = std::set<std::pair<std::int32_t, std::int32_t>>;
    // Comparing whole sets means a single picture of another size fails the test. The low layer is
    // half as wide and half as high, 320x240 for a 640x480 camera.
    EXPECT_EQ(high.sizes(), (Sizes{{640, 480}}));
    EXPECT_EQ(low.sizes(), (Sizes{{320, 240}}));

    // Two layers were sent, yet the camera has one record, under the high layer's SSRC.
    ASSERT_EQ(stats.size(), 1U);
    EXPECT_EQ(stats[0].mediaKind, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(stats[0].ssrc, kHigh);

    // Both layers start; by the end both stopped (without feedback the controller may drop the
    // low layer first, once its estimate has decayed).
    std::vector<std::pair<int, std::uint32_t>> layerEvents;
    for (const auto& event : events->events()) {
        layerEvents.emplace_back(event.type, event.layer);
    }
    using Event = std::pair<int, std::uint32_t>;
    // Has to be an ASSERT, because the elements are indexed below.
    ASSERT_EQ(layerEvents.size(), 4U);
    EXPECT_EQ(layerEvents[0], Event(comm::MEDIA_EVENT_START_VIDEO_LAYER, 0));
    EXPECT_EQ(layerEvents[1], Event(comm::MEDIA_EVENT_START_VIDEO_LAYER, 1));
    // The starts have a fixed order, the stops do not, so the last two events are compared as a
    // set.
    EXPECT_EQ(std::set<Event>(layerEvents.begin() + 2, layerEvents.end()),
              (std::set<Event>{{comm::MEDIA_EVENT_STOP_VIDEO_LAYER, 0}, {comm::MEDIA_EVENT_STOP_VIDEO_LAYER, 1}}));
}

// A channel of real streams on a relay, sending the synthetic camera's 320x240 pictures.
std::shared_ptr<VideoChannelUp> relayedCamera(
    const std::shared_ptr<test::LoopTransport>& transport, const VideoStreamSettings& descriptor,
    const std::shared_ptr<RCamera>& camera, int fps,
    const std::shared_ptr<test::MediaEventRecorder>& events = std::make_shared<test::MediaEventRecorder>()) {
    // Returns a channel that is already sending. It is left with one receiver, so the settings
    // decide the layer: low for `kFixed`, high for `kAdaptive`. The caller keeps the camera and
    // must stop it before the test ends.
    auto cpuUsage = std::make_shared<test::FixedCpuLoad>(20, 0, 5);
    auto channel = VideoChannelUp::create({kHigh, kLow, kScreen}, descriptor, cpuUsage, CpuAdaptation::create(cpuUsage),
                                          VideoNetworkMonitor::create(), transport, events,
                                          std::make_shared<VideoChannelVP8>());
    channel->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    camera->init(utils::sha1Hex("synthetic/0"), 320, 240, fps);
    channel->startCamera(camera);
    camera->acquire();  // as the video channel does
    camera->start();
    return channel;
}

// The round trip of the camera's stream: a receiver report answering one of its sender reports
// half a second after it came (DLSR) arrives 540 ms after that report was sent.
TEST(VideoChannelUpEndToEnd, ReceiverReportTimesTheRoundTripByItsArrival) {
    auto [near, far] = test::LoopTransport::createPair();
    auto camera = syntheticCamera();
    auto channel = relayedCamera(near, kFixed, camera, 15);

    const auto isSenderReport = [](const Bytes& datagram) {
        // A sender report has type 200 and at least 28 bytes: 8 of header and 20 of sender
        // information. The reads below stay within that.
        return datagram.size() >= 28 && datagram[1] == 200;
    };
    Bytes senderReport;
    // The predicate copies the report it finds, so the test goes on with its own bytes and not
    // with a reference into the transport's list.
    ASSERT_TRUE(near->waitForSent([&](const std::vector<Bytes>& sent) {
        const auto found = std::find_if(sent.begin(), sent.end(), isSenderReport);
        if (found != sent.end()) {
            senderReport = *found;
        }
        return found != sent.end();
    }));
    // The NTP time of sending: whole seconds in bytes 8 to 11 and the binary fraction of a second
    // in bytes 12 to 15.
    const std::uint64_t ntp =
        (std::uint64_t{utils::rtp::readU32(senderReport.data() + 8)} << 32) | utils::rtp::readU32(senderReport.data() + 12);
    // Taken from the report and not assumed, so the answer below is addressed to whichever layer
    // sent it.
    const std::uint32_t ssrc = utils::rtp::readU32(senderReport.data() + 4);
    Bytes report = receiverReport(1);
    // Names the stream being reported on, in the first field of the report block.
    utils::rtp::writeU32(report.data() + 8, ssrc);
    // The "last sender report" field holds the middle 32 bits of the NTP time: the low half of the
    // seconds and the high half of the fraction. These are bytes 10 to 13 of the sender report.
    utils::rtp::writeU32(report.data() + 24, utils::rtp::readU32(senderReport.data() + 10));
    // The delay since that report is counted in units of 1/65536 second, so 0x8000 = 32768 is half
    // a second.
    utils::rtp::writeU32(report.data() + 28, 0x8000);
    // The arrival time is computed from the sender's own clock value and passed along with the
    // packet, so it does not matter how long the test really took. 540 ms minus the 500 ms held at
    // the receiver leaves a round trip of 40 ms.
    deliverRtcp(*channel, ssrc, report, static_cast<std::uint64_t>(rtcp::ntpToMicroseconds(ntp) + 540000));

    std::vector<MediaStats> stats;
    EXPECT_TRUE(test::pollUntil([&] {
        stats = channel->getStats();
        return !stats.empty() && stats[0].rtt != 0;
    }, std::chrono::seconds(30)));
    ASSERT_EQ(stats.size(), 1U);
    EXPECT_EQ(stats[0].ssrc, ssrc);
    // The tolerance of 1 ms leaves room for rounding between NTP fractions, 1/65536 seconds and
    // microseconds.
    EXPECT_NEAR(stats[0].rtt, 40, 1);
    camera->stop();
    channel->stopCamera();
}

// A channel's media event sink that keeps, for a failure message, the layers sending and each
// layer change with the control call it came during or after, and whether another thread made it.
class LayerJournal : public test::MediaEventRecorder {
public:
    // May be called from several threads. The lock covers the journal's own state and is released
    // before the base class records the event.
    void sendMediaEvent(comm::MediaEventInfo event) override {
        if (const std::string change = layerChange(event); !change.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            sending_[event.layer] = event.type == comm::MEDIA_EVENT_START_VIDEO_LAYER;
            // Changes with the same label as the latest entry are joined to it. Stopping a screen
            // in round 3 would thus read "round 3 stopScreen: stop 2 stop 1 start 0" on one line,
            // while the same changes from another thread get their own line.
            const std::string when = call_ + (std::this_thread::get_id() == callThread_ ? ":" : ", another thread:");
            if (changes_.empty() || changes_.back().first != when) {
                changes_.emplace_back(when, "");
            }
            changes_.back().second += " " + change;
        }
        MediaEventRecorder::sendMediaEvent(std::move(event));
    }

    // Labels the changes that `action` causes. The label stays in place after the action returns,
    // so a late change is filed under the latest call.
    void run(const std::string& call, const std::function<void()>& action) {
        {
            // The lock is released before `action` runs: the channel may report layer events from
            // inside the call, and `sendMediaEvent` takes the same mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            call_ = call;
        }
        action();
    }

    std::string text() const {
        static const char* const kLayerNames[] = {"camera high", "camera low", "screen"};
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text = "sending:";
        for (const auto& [layer, on] : sending_) {
            if (on) {
                text += std::string(" ") + (layer < 3 ? kLayerNames[layer] : "?");
            }
        }
        text += "\nlast call: " + call_ + "\nlayer changes, latest last:";
        // Shows the last twelve entries at most: with 15 recorded, `first` is 3 and the three
        // oldest are left out.
        const std::size_t first = changes_.size() > kShownChanges ? changes_.size() - kShownChanges : 0;
        for (std::size_t i = first; i < changes_.size(); ++i) {
            text += "\n  " + changes_[i].first + changes_[i].second;
        }
        return text;
    }

private:
    static constexpr std::size_t kShownChanges = 12;

    // The thread that constructs the journal counts as the one making the control calls, so it
    // must be made on the test's own thread.
    const std::thread::id callThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    // The label in force until the first `run`, which covers the layer started while the channel
    // is being set up.
    std::string call_ = "creation";
    std::map<std::uint32_t, bool> sending_;
    std::vector<std::pair<std::string, std::string>> changes_;  // when, the changes then
};

// Every thread that reaches the channel at once: the camera's capture thread, a screen
// source's, the quality controller's (fed with bandwidth reports), RTCP from the transport's
// and the control calls. Under ThreadSanitizer (scripts/test --tsan) this shows that they
// all take the channel's mutex before the streams' locks. The camera sends throughout: no
// call and no other thread may leave it without a layer.
TEST(VideoChannelUpEndToEnd, EveryThreadTakesTheLocksInOneOrder) {
    auto [near, far] = test::LoopTransport::createPair();
    auto camera = syntheticCamera();
    auto journal = std::make_shared<LayerJournal>();
    auto channel = relayedCamera(near, kAdaptive, camera, 30, journal);
    auto screen = std::make_shared<FakeScreen>();

    // The width changes with each picture, so the screen layer has to take a new format over and
    // over while the main thread starts and stops it.
    std::thread screenThread([&] {
        for (int i = 0; i < 60; ++i) {
            screen->deliver(i % 2 == 0 ? 640 : 480, 360);
        }
    });
    std::thread feedbackThread([&] {
        for (int i = 0; i < 100; ++i) {
            for (const std::uint32_t ssrc : {kHigh, kLow, kScreen}) {
                // The bandwidth estimate rises from 300000 to 399000 over the loop. Feedback goes
                // to all three SSRCs, so some of it reaches layers that are stopped at that moment
                // or are just being switched.
                const auto remb = buildRembPacket(1, ssrc, 300000 + i * 1000);
                deliverRtcp(*channel, ssrc, Bytes(remb.begin(), remb.end()));
                const Bytes pli = pictureLossIndication(ssrc);
                deliverRtcp(*channel, ssrc, pli);
            }
        }
    });
    const auto call = [&](int round, const std::string& what, const std::function<void()>& action) {
        journal->run("round " + std::to_string(round) + " " + what, action);
        // Asked right after each control call, so a gap in sending is blamed on the call that left
        // it or on another thread during it. The result tells the loop whether to continue.
        const bool publishing = channel->isPublishing();
        EXPECT_TRUE(publishing) << journal->text();
        return publishing;
    };
    // Receivers and adaptation alternate every round and the transport follows a cycle of three,
    // so the combinations repeat after six rounds and ten cover them all. `reconfigure` ends a
    // round, so its setting applies to the calls of the next one.
    for (int round = 0; round < 10; ++round) {
        const bool multiple = round % 2 == 0;
        const bool peerToPeer = round % 3 == 0;
        const bool fixed = round % 2 == 0;
        // The chain of `||` stops at the first call that leaves the camera without a layer, which
        // keeps the later calls out of the journal.
        if (!call(round, "startScreen", [&] { channel->startScreen(screen, 640); }) ||
            !call(round, multiple ? "several receivers" : "one receiver",
                  [&] { channel->setMultipleReceivers(multiple); }) ||
            !call(round, peerToPeer ? "peer-to-peer" : "relay",
                  [&] {
                      channel->setMediaTransportType(peerToPeer ? MEDIA_TRANSPORT_TYPE_UDP_P2P
                                                                : MEDIA_TRANSPORT_TYPE_UDP_RELAY);
                  }) ||
            !call(round, "getStats", [&] { channel->getStats(); }) ||
            !call(round, "requestSenderReports", [&] { channel->requestSenderReports(); }) ||
            !call(round, "fec.protection", [&] { channel->setCustomValue({"fec", "protection"}, "2"); }) ||
            !call(round, "stopScreen", [&] { channel->stopScreen(); }) ||
            !call(round, fixed ? "reconfigure without adaptation" : "reconfigure with adaptation",
                  [&] { channel->reconfigure(fixed ? kFixed : kAdaptive); })) {
            // Leaves the loop and not the test: destroying a thread that has not been joined ends
            // the whole program, so the joins below must be reached on failure too.
            break;
        }
    }
    // Both threads use the test's locals by reference and must finish before those go away.
    screenThread.join();
    feedbackThread.join();
    // The screen was stopped in the last round, so at this point the camera alone keeps the
    // channel publishing.
    EXPECT_TRUE(channel->isPublishing()) << journal->text();
    camera->stop();
    channel->stopCamera();
    EXPECT_FALSE(channel->isPublishing()) << journal->text();
}

}  // namespace
}  // namespace tlv::media::video
