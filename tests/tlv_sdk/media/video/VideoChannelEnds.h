/*
 * Joins two complete video channels through a pair of in-process transports, so that a test can
 * drive one end and watch the other without a network. Constructing the fixture makes only the
 * transports and the recorders; a test then gives the controller its camera or screen and calls
 * `createChannels`, or builds a single end with `channelOn`. Media sent by the near channel
 * crosses the loop to the far one, while each end reports its events to a recorder of its own.
 * Teardown lets go of the channels before it stops the transports they were given.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/video/RVideoChannel.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"
#include "tests/tlv_sdk/media/control/RecordingMediaController.h"
#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/SizeRecordingSink.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/MediaEventRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace tlv::media::video::test {

using tlv::test::LoopTransport;
using tlv::test::MediaEventRecorder;
using tlv::test::SizeRecordingSink;

// The near and far sets share no number, so an SSRC seen in a test tells which end it belongs to.
inline const RVideoChannel::Ssrcs kNearSsrcs{0x51510000, 0x52520000, 0x53530000};
inline const RVideoChannel::Ssrcs kFarSsrcs{0x61610000, 0x62620000, 0x63630000};
constexpr std::int64_t kNearUser = 21;
constexpr std::int64_t kFarUser = 22;
constexpr VideoStreamSettings kCameraSettings{640, 480, 15, true, true};
// Only a broken test waits this long.
constexpr auto kGenerous = std::chrono::seconds(60);

// Hands out the camera and the screen capturer the test gives it, counting the requests.
class CaptureController : public media::test::RecordingMediaController {
public:
    // Returns null until a test assigns `camera`; the request is counted in that case too, so a
    // test can tell "asked but got nothing" from "not asked".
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

// Keeps the order and the duplicates of the recorded events and drops the rest of their content,
// so a test can compare a whole sequence with one vector.
inline std::vector<int> eventTypes(const MediaEventRecorder& recorder) {
    std::vector<int> types;
    for (const auto& event : recorder.events()) {
        types.push_back(event.type);
    }
    return types;
}

// Two video channels joined by a loop: the near one takes its camera and screen from
// `controller`, the far one shows what arrives in `sink`.
class VideoChannelEnds : public ::testing::Test {
protected:
    VideoChannelEnds() { std::tie(nearEnd, farEnd) = LoopTransport::createPair(); }
    ~VideoChannelEnds() override {
        nearChannel.reset();
        farChannel.reset();
        nearEnd->stop();
        farEnd->stop();
    }

    std::shared_ptr<RVideoChannel> channelOn(std::shared_ptr<LoopTransport> transport,
                                             const RVideoChannel::Ssrcs& ssrcs,
                                             std::weak_ptr<MediaController> mediaController,
                                             std::shared_ptr<MediaEventRecorder> events,
                                             std::shared_ptr<CpuUsage> cpuUsage = {}) {
        RVideoChannelOptions options;
        // The fixed load is made only when the caller passed no `cpuUsage`, which keeps results
        // independent of how busy the test machine is.
        options.cpuUsage = cpuUsage ? std::move(cpuUsage) : std::make_shared<tlv::test::FixedCpuLoad>(20, 0, 5);
        return RVideoChannel::create(std::make_shared<VideoChannelVP8>(), std::move(mediaController),
                                     std::move(transport), std::move(events), ssrcs, kCameraSettings,
                                     std::move(options));
    }

    void createChannels() {
        // The channel gets the controller as a weak pointer; the fixture's own member is what
        // keeps it alive. The far end gets an empty one and so has no controller to ask for a
        // camera or a screen.
        nearChannel = channelOn(nearEnd, kNearSsrcs, controller, nearEvents);
        farChannel = channelOn(farEnd, kFarSsrcs, {}, farEvents);
    }

    std::shared_ptr<LoopTransport> nearEnd;
    std::shared_ptr<LoopTransport> farEnd;
    std::shared_ptr<CaptureController> controller = std::make_shared<CaptureController>();
    std::shared_ptr<MediaEventRecorder> nearEvents = std::make_shared<MediaEventRecorder>();
    std::shared_ptr<MediaEventRecorder> farEvents = std::make_shared<MediaEventRecorder>();
    std::shared_ptr<SizeRecordingSink> sink = std::make_shared<SizeRecordingSink>();
    std::shared_ptr<RVideoChannel> nearChannel;
    std::shared_ptr<RVideoChannel> farChannel;
};

}  // namespace tlv::media::video::test
