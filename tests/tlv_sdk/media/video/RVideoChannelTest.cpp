// The video channel over a loop transport with synthetic cameras: one end's camera shown at
// the other end, which senders it lets through, what it tells the streamer of transport
// changes, and how it takes the camera and the screen capturer from the media controller.
#include "tlv_sdk/src/client/core/media/video/RVideoChannel.h"

#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tests/tlv_sdk/media/control/RecordingMediaController.h"
#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/SizeRecordingSink.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/MediaEventRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <tuple>
#include <utility>

namespace tlv::media::video {
namespace {

using tlv::test::LoopTransport;
using tlv::test::MediaEventRecorder;
using tlv::test::SizeRecordingSink;

const RVideoChannel::Ssrcs kNearSsrcs{0x51510000, 0x52520000, 0x53530000};
const RVideoChannel::Ssrcs kFarSsrcs{0x61610000, 0x62620000, 0x63630000};
constexpr std::int64_t kNearUser = 21;
constexpr std::int64_t kFarUser = 22;
constexpr VideoStreamSettings kCameraSettings{640, 480, 15, true, true};
constexpr auto kGenerous = std::chrono::seconds(60);

// Hands out the camera and the screen capturer the test gives it, counting the requests.
class CaptureController : public media::test::RecordingMediaController {
public:
    std::shared_ptr<Camera> getCamera() override {
        ++cameraRequests;
        return camera;
    }
    std::shared_ptr<ScreenCapture> getScreenCapture() override {
        ++screenRequests;
        return screen;
    }

    std::shared_ptr<Camera> camera;
    std::shared_ptr<ScreenCapture> screen;
    std::atomic<int> cameraRequests{0};
    std::atomic<int> screenRequests{0};
};

std::vector<int> eventTypes(const MediaEventRecorder& recorder) {
    std::vector<int> types;
    for (const auto& event : recorder.events()) {
        types.push_back(event.type);
    }
    return types;
}

class RVideoChannelTest : public ::testing::Test {
protected:
    RVideoChannelTest() { std::tie(nearEnd, farEnd) = LoopTransport::createPair(); }
    ~RVideoChannelTest() override {
        nearChannel.reset();
        farChannel.reset();
        if (camera) {
            camera->stop();
        }
        nearEnd->stop();
        farEnd->stop();
    }

    std::shared_ptr<RVideoChannel> channelOn(std::shared_ptr<LoopTransport> transport,
                                             const RVideoChannel::Ssrcs& ssrcs,
                                             std::weak_ptr<MediaController> mediaController,
                                             std::shared_ptr<MediaEventRecorder> events,
                                             const VideoStreamSettings& settings = kCameraSettings) {
        RVideoChannelOptions options;
        options.cpuUsage = std::make_shared<tlv::test::FixedCpuLoad>(20, 0, 5);
        return RVideoChannel::create(std::make_shared<VideoChannelVP8>(), std::move(mediaController),
                                     std::move(transport), std::move(events), ssrcs, settings, std::move(options));
    }

    // The near end sends its synthetic camera to the far end, which shows it in `sink`.
    void joinEnds() {
        camera = std::make_shared<RCamera>(std::make_shared<SyntheticCaptureDriver>());
        camera->init(utils::sha1Hex("synthetic/0"), 640, 480, 15);
        camera->start();
        controller->camera = camera;
        nearChannel = channelOn(nearEnd, kNearSsrcs, controller, nearEvents);
        farChannel = channelOn(farEnd, kFarSsrcs, {}, farEvents);
        farChannel->addParticipant(kNearSsrcs.cameraHigh, kNearSsrcs.cameraLow, kNearUser, sink, true);
        nearChannel->addReceiver(kFarUser, false);
    }

    std::shared_ptr<LoopTransport> nearEnd;
    std::shared_ptr<LoopTransport> farEnd;
    std::shared_ptr<CaptureController> controller = std::make_shared<CaptureController>();
    std::shared_ptr<MediaEventRecorder> nearEvents = std::make_shared<MediaEventRecorder>();
    std::shared_ptr<MediaEventRecorder> farEvents = std::make_shared<MediaEventRecorder>();
    std::shared_ptr<SizeRecordingSink> sink = std::make_shared<SizeRecordingSink>();
    std::shared_ptr<RCamera> camera;
    std::shared_ptr<RVideoChannel> nearChannel;
    std::shared_ptr<RVideoChannel> farChannel;
};

TEST_F(RVideoChannelTest, OneEndsCameraIsShownDecodedAtTheOtherEnd) {
    joinEnds();
    nearChannel->startCamera();

    ASSERT_TRUE(sink->waitFor(10, kGenerous));
    for (const auto& size : sink->sizes()) {
        EXPECT_EQ(size, std::make_pair(640, 480));
    }
    const std::vector<MediaStats> received = farChannel->downlinkStats(kNearUser);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].ssrc, kNearSsrcs.cameraHigh);

    // The relay the loop starts as, then the camera's layers.
    const auto events = nearEvents->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type, comm::MEDIA_EVENT_MEDIA_VIA_RELAY);
    const auto layers = std::find_if(events.begin(), events.end(), [](const comm::MediaEventInfo& event) {
        return event.type == comm::MEDIA_EVENT_AVAILABLE_LAYERS;
    });
    ASSERT_NE(layers, events.end());
    EXPECT_EQ(layers->mediaType, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(layers->availableLayers, (std::vector<std::uint8_t>{0, 1, 2}));
}

}  // namespace
}  // namespace tlv::media::video
