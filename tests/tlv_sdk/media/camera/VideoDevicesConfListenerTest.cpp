// Notices of video nodes coming and going in a watched directory.
#include "tlv_sdk/src/client/core/media/camera/VideoDevicesConfListener.h"

#include "tests/tlv_sdk/support/TemporaryDirectory.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;

class Notices {
public:
    std::function<void()> callback() {
        return [this] {
            std::lock_guard<std::mutex> guard(lock_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, 20s, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(VideoDevicesConfListenerTest, VideoNodesComingAndGoingAreNoticed) {
    test::TemporaryDirectory dev;
    Notices notices;
    VideoDevicesConfListener listener(dev.path().string(), notices.callback());

    dev.write("audio0");
    dev.write("ttyS0");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(notices.count(), 0);

    dev.write("video3");
    ASSERT_TRUE(notices.waitFor(1));
    const int afterArrival = notices.count();
    std::filesystem::remove(dev.path() / "video3");
    EXPECT_TRUE(notices.waitFor(afterArrival + 1));
}

TEST(VideoDevicesConfListenerTest, EndsAtOnceAndSurvivesADirectoryItCannotWatch) {
    test::TemporaryDirectory dev;
    Notices notices;
    { VideoDevicesConfListener listener(dev.path().string(), notices.callback()); }

    test::LogCapture log;
    { VideoDevicesConfListener listener((dev.path() / "missing").string(), notices.callback()); }
    EXPECT_TRUE(log.contains(logging::ERROR, "inotify_add_watch failed: "));
    EXPECT_EQ(notices.count(), 0);
}

TEST(VideoDevicesConfListenerTest, TwoListenersBothHear) {
    test::TemporaryDirectory dev;
    Notices first;
    Notices second;
    VideoDevicesConfListener one(dev.path().string(), first.callback());
    VideoDevicesConfListener two(dev.path().string(), second.callback());
    dev.write("video0");
    EXPECT_TRUE(first.waitFor(1));
    EXPECT_TRUE(second.waitFor(1));
}

}  // namespace
}  // namespace tlv::media
