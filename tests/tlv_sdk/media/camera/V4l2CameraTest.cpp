// The first real V4L2 camera of this machine, when it has one: listed, opened and capturing.
#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/camera/V4l2CaptureDriver.h"

#include "tests/tlv_sdk/media/camera/FrameCollector.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

TEST(V4l2CameraTest, FirstCameraDeliversBottomUpRgbFrames) {
    auto driver = std::make_shared<V4l2CaptureDriver>();
    const auto devices = driver->listDevices();
    // A machine without a camera is no failure, so the test is skipped there.
    if (devices.empty()) {
        GTEST_SKIP() << "no V4L2 capture device under /dev on this machine";
    }
    auto frames = std::make_shared<test::FrameCollector>();
    RCamera camera(driver);
    camera.addFrameReceiver(frames);
    camera.init(devices.begin()->first, 640, 480, 30);
    camera.acquire();
    camera.start();
    ASSERT_TRUE(frames->waitForFrames(3));
    camera.stop();
    const auto frame = frames->frames().front();
    // The device may offer another size than the one asked for, so no exact width is expected.
    EXPECT_GT(frame.width, 0);
    // Adding 3 and clearing the two lowest bits rounds up to a multiple of 4: 640 pixels give 1920
    // bytes, 322 give 968 instead of 966.
    EXPECT_EQ(frame.stride, (3 * frame.width + 3) & ~3);
    EXPECT_EQ(frame.timestamp % 1000, 0);
}

}  // namespace
}  // namespace tlv::media
