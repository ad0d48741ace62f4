// Notices of video nodes coming and going in a watched directory.
#include "tlv_sdk/src/client/core/media/camera/VideoDevicesConfListener.h"

#include "tests/tlv_sdk/support/CallCount.h"
#include "tests/tlv_sdk/support/TemporaryDirectory.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;

using Notices = test::CallCount;

TEST(VideoDevicesConfListenerTest, VideoNodesComingAndGoingAreNoticed) {
    test::TemporaryDirectory dev;
    Notices notices;
    // Declared after the counter its callback uses, so the listener is gone before the counter is.
    VideoDevicesConfListener listener(dev.path().string(), [&] { notices.add(); });

    dev.write("audio0");
    dev.write("ttyS0");
    // That nothing happens can't be waited for, so an unwanted notice is given 100 ms to show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(notices.count(), 0);

    dev.write("video3");
    ASSERT_TRUE(notices.waitFor(1));
    // One new node may cause more than one notice, so the count is read again and the removal has
    // to add to it.
    const int afterArrival = notices.count();
    std::filesystem::remove(dev.path() / "video3");
    EXPECT_TRUE(notices.waitFor(afterArrival + 1));
}

TEST(VideoDevicesConfListenerTest, EndsAtOnceAndSurvivesADirectoryItCannotWatch) {
    test::TemporaryDirectory dev;
    Notices notices;
    { VideoDevicesConfListener listener(dev.path().string(), [&] { notices.add(); }); }

    test::LogCapture log;
    { VideoDevicesConfListener listener((dev.path() / "missing").string(), [&] { notices.add(); }); }
    EXPECT_TRUE(log.contains(logging::ERROR, "inotify_add_watch failed: "));
    // Neither the listener ended at once nor the one without a directory may have called back.
    EXPECT_EQ(notices.count(), 0);
}

TEST(VideoDevicesConfListenerTest, TwoListenersBothHear) {
    test::TemporaryDirectory dev;
    Notices first;
    Notices second;
    // Each listener must get its own copy of the event; one reading it may not take it from the
    // other.
    VideoDevicesConfListener one(dev.path().string(), [&] { first.add(); });
    VideoDevicesConfListener two(dev.path().string(), [&] { second.add(); });
    dev.write("video0");
    EXPECT_TRUE(first.waitFor(1));
    EXPECT_TRUE(second.waitFor(1));
}

}  // namespace
}  // namespace tlv::media
