// The two halves of a video channel joined by a loop transport: what one end's camera
// sends in two layers, the other end's receiving half decodes and shows.
#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelDown.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelUp.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/SizeRecordingSink.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/MediaEventRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kHigh = 0x51510000;
constexpr std::uint32_t kLow = 0x52520000;
constexpr std::uint32_t kScreen = 0x53530000;
constexpr std::int64_t kSender = 21;

TEST(VideoChannelLoop, SyntheticCameraIsShownAtTheFarEndsSink) {
    auto [near, far] = test::LoopTransport::createPair();
    // One load object serves both the sending half and its CPU adaptation, so the two work from
    // the same figures.
    auto cpuUsage = std::make_shared<test::FixedCpuLoad>(20, 0, 5);
    auto codecFamily = std::make_shared<VideoChannelVP8>();
    auto sending = VideoChannelUp::create({kHigh, kLow, kScreen}, {640, 480, 15, true, false}, cpuUsage,
                                          CpuAdaptation::create(cpuUsage), VideoNetworkMonitor::create(), near,
                                          std::make_shared<test::MediaEventRecorder>(), codecFamily);
    auto receiving = VideoChannelDown::create({0x100, 0x101, 0x102}, VideoNetworkMonitor::create(), codecFamily, far);
    // The transport keeps the handler, and the receiving half was itself given that transport. A
    // strong pointer in the capture would let the transport keep the receiver alive; the weak one
    // lets packets that come after its end fall through.
    const std::weak_ptr<VideoChannelDown> receiver = receiving;
    far->setMediaPacketHandler([receiver](const std::uint8_t* data, int length) {
        if (const auto alive = receiver.lock()) {
            // `Packet` takes a mutable pointer, hence the cast. `pts` carries the arrival time in
            // microseconds on this path.
            Packet packet(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length));
            packet.pts = static_cast<std::uint64_t>(utils::getTimeMicros());
            alive->onPacket(packet);
        }
    });
    auto sink = std::make_shared<test::SizeRecordingSink>();
    // The participant is registered before the camera starts, so the first packets already have a
    // stream and a sink to go to.
    receiving->addParticipant(kHigh, kLow, kSender, sink, true);
    receiving->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    sending->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);

    auto camera = std::make_shared<RCamera>(std::make_shared<SyntheticCaptureDriver>());
    camera->init(utils::sha1Hex("synthetic/0"), 640, 480, 15);
    sending->startCamera(camera);
    camera->acquire();  // as the video channel does
    camera->start();

    // One receiver on the relay: the high layer alone, at the camera's size.
    ASSERT_TRUE(sink->waitFor(10, std::chrono::seconds(60)));
    // The source stops before the recorded sizes are read. The comparison with 640x480 covers each
    // picture shown, not just the first ten.
    camera->stop();
    sending->stopCamera();
    for (const auto& size : sink->sizes())
        EXPECT_EQ(size, std::make_pair(640, 480));
    const std::vector<MediaStats> stats = receiving->getStats(kSender);
    // Has to be an ASSERT, because `stats[0]` is read below.
    ASSERT_FALSE(stats.empty()) << "the network record, and after two seconds the playback record";
    for (const MediaStats& record : stats) {
        EXPECT_EQ(record.ssrc, kHigh) << "the shown layer alone";
    }
    EXPECT_EQ(stats[0].width, 640);

    // The sending half is released while both transports still run; they are stopped afterwards.
    sending.reset();
    far->stop();
    near->stop();
}

}  // namespace
}  // namespace tlv::media::video
