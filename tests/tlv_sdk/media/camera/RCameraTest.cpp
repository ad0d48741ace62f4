// The camera over the synthetic source: waiting for the first picture, frames in order with
// rounded times and durations, thinning, stop/start/re-init and device switches, refused
// configurations, padded rows, pictures that never come or do not fit, and capture only while
// the camera has users.
#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/media/camera/FrameCollector.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;
using test::FrameCollector;
using test::SeenFrame;

// The synthetic driver's devices are addressed by the SHA-1 of their path, so these must match the
// paths given to the driver below.
const std::string kFirst = utils::sha1Hex("synthetic/first");
const std::string kSecond = utils::sha1Hex("synthetic/second");

// Gives the text of a StratelException. A call that throws nothing fails the comparison with an
// expected message, and other exceptions pass through to the test.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const StratelException& error) {
        return error.what();
    }
    return {};
}

// The camera used throughout, as by a call.
class RCameraTest : public ::testing::Test {
protected:
    // The members are built before this body runs. With a user counted from the beginning, start()
    // in these tests captures at once instead of only switching the camera on.
    RCameraTest() { camera.acquire(); }

    std::shared_ptr<SyntheticCaptureDriver> driver = std::make_shared<SyntheticCaptureDriver>(
        std::vector<SyntheticDevice>{{"synthetic/first", "First"}, {"synthetic/second", "Second"}});
    std::shared_ptr<FrameCollector> frames = std::make_shared<FrameCollector>();
    // Declared last, so it is built from a finished driver and destroyed before the driver and the
    // collector.
    RCamera camera{driver};
};

TEST_F(RCameraTest, StartedCameraDeliversFreshFramesInOrder) {
    camera.addFrameReceiver(frames);
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 640, 480, 30);
    // Having a user is not enough: init() picks device and mode but leaves capture off until
    // start().
    EXPECT_FALSE(camera.isCapturing());
    // Read before start() and again after stop(), so the two readings enclose the capture time of
    // every picture.
    const std::int64_t before = utils::getTimeMicros();
    camera.start();
    EXPECT_TRUE(camera.isCapturing());
    ASSERT_TRUE(frames->waitForFrames(5));
    camera.stop();
    const std::int64_t after = utils::getTimeMicros();

    const auto seen = frames->frames();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const SeenFrame& frame = seen[i];
        EXPECT_EQ(frame.format, video::Frame::RGB24);
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
        EXPECT_EQ(frame.stride, 3 * 640);
        // Integer division gives 33333 microseconds.
        EXPECT_EQ(frame.duration, 1'000'000 / 30);
        EXPECT_EQ(frame.timestamp % 1000, 0);
        // Times are rounded to whole milliseconds, which can move them up to 500 microseconds
        // before or after the clock's reading.
        EXPECT_GE(frame.timestamp, before - 500);
        EXPECT_LE(frame.timestamp, after + 500);
        // The bar moves kSyntheticBarStep columns with each picture and wraps at the width, so
        // both marks must come from the same picture.
        EXPECT_EQ(frame.barLeft, static_cast<int>(frame.counter * kSyntheticBarStep % 640));
        if (i > 0) {
            // One entry per frame although the receiver was added twice.
            EXPECT_GT(frame.counter, seen[i - 1].counter);
            EXPECT_GT(frame.timestamp, seen[i - 1].timestamp);
        }
    }
    // Delivery has to begin with one of the run's first pictures, counters 0 to 2.
    EXPECT_LT(seen.front().counter, 3U);
}

TEST_F(RCameraTest, StopEndsDeliveryAndStartBeginsANewRun) {
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 320, 240, 30);
    camera.start();
    ASSERT_TRUE(frames->waitForFrames(3));
    camera.stop();
    // A second stop() must do no harm.
    camera.stop();
    EXPECT_FALSE(camera.isCapturing());
    const std::size_t stoppedAt = frames->frames().size();
    // At 30 pictures a second a capture still running would add about three in this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames->frames().size(), stoppedAt);

    // Without this, front() below would still be a picture of the first run.
    frames->clear();
    camera.start();
    ASSERT_TRUE(frames->waitForFrames(1));
    // Three pictures with rising counters have reached at least 2, so a count that merely went on
    // would be 3 or more here.
    EXPECT_LT(frames->frames().front().counter, 3U);

    // Another mode rebuilds the device.
    camera.init(kFirst, 800, 600, 30);
    // A changed mode given to init() ends the run, and start() is needed again. reconfigure()
    // differs in that it carries on capturing by itself.
    EXPECT_FALSE(camera.isCapturing());
    frames->clear();
    camera.start();
    ASSERT_TRUE(frames->waitForFrames(1));
    EXPECT_EQ(frames->frames().front().width, 800);
}

TEST_F(RCameraTest, UnchangedInitAndTheCurrentDeviceLeaveTheRunAlone) {
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 320, 240, 30);
    camera.start();
    ASSERT_TRUE(frames->waitForFrames(3));
    camera.init(kFirst, 320, 240, 30);
    camera.setDevice(kFirst);
    EXPECT_TRUE(camera.isCapturing());
    // Counted after both calls, so entry count - 1 is the last picture known by now and the wait
    // below asks for one delivered later.
    const std::size_t count = frames->frames().size();
    ASSERT_TRUE(frames->waitForFrames(count + 1));
    const auto seen = frames->frames();
    EXPECT_GT(seen.back().counter, seen[count - 1].counter);  // the same run goes on

    camera.stop();
    // On a stopped camera setDevice() also switches capture on, even when the device stays the
    // same.
    camera.setDevice(kFirst);
    EXPECT_TRUE(camera.isCapturing());
}

TEST_F(RCameraTest, SetDeviceSwitchesAndReconfigureChangesTheMode) {
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 320, 240, 30);
    camera.start();
    // The mode set by init() is kept for the new device, and no further start() is needed.
    camera.setDevice(kSecond);
    EXPECT_TRUE(camera.isCapturing());
    camera.reconfigure(640, 480, 30);
    EXPECT_TRUE(camera.isCapturing());
    // Clearing only after both switches keeps pictures of the 320 x 240 mode from being taken for
    // the new one's.
    frames->clear();
    ASSERT_TRUE(frames->waitForFrames(1));
    EXPECT_EQ(frames->frames().front().width, 640);
}

TEST_F(RCameraTest, FailedReconfigurationFallsBackToThePreviousMode) {
    test::LogCapture log;
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 640, 480, 30);
    camera.reconfigure(160, 120, 30);  // smaller than any mode offered
    EXPECT_TRUE(log.contains(logging::ERROR, "camera reconfiguration failed: using previous settings"));
    // start() was never called: reconfigure() switches the camera on, here with the mode it fell
    // back to.
    EXPECT_TRUE(camera.isCapturing());
    ASSERT_TRUE(frames->waitForFrames(1));
    EXPECT_EQ(frames->frames().front().width, 640);
}

TEST_F(RCameraTest, ZeroOrNegativeFrameRateIsRefusedBeforeAnythingChanges) {
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 320, 240, 30);
    camera.start();
    for (const int rate : {0, -5}) {
        // init() reports the bad rate to its caller, while reconfigure() below keeps the failure
        // to itself and goes back to the last good mode.
        EXPECT_EQ(test::codeOf([&] { camera.init(kFirst, 320, 240, rate); }), 4001);
        EXPECT_EQ(test::codeOf([&] { camera.reconfigure(320, 240, rate); }), 0);  // falls back
    }
    EXPECT_TRUE(camera.isCapturing());
}

TEST_F(RCameraTest, UnknownDeviceAndUnopenedCameraFail) {
    EXPECT_EQ(messageOf([&] { camera.init(utils::sha1Hex("nowhere"), 640, 480, 30); }),
              "setting source filter failed");
    // The failed init() left no device behind that could be started.
    EXPECT_EQ(messageOf([&] { camera.start(); }), "starting video capture failed");
    RCamera unconfigured(driver);
    // setDevice() reuses the stored mode, whose rate is -1 until the first init(), so the rate
    // check refuses it.
    EXPECT_EQ(messageOf([&] { unconfigured.setDevice(kFirst); }), "invalid frame rate: -1");
}

TEST(RCameraPaddingTest, RowsPaddedTo4BytesAreAccepted) {
    auto driver = std::make_shared<SyntheticCaptureDriver>(std::vector<SyntheticDevice>{{"synthetic/odd", "Odd"}},
                                                           std::vector<CaptureCapability>{{0, 322, 240, 30, 1}});
    auto frames = std::make_shared<FrameCollector>();
    RCamera camera(driver);
    camera.addFrameReceiver(frames);
    camera.init(utils::sha1Hex("synthetic/odd"), 322, 240, 30);
    camera.acquire();
    camera.start();
    ASSERT_TRUE(frames->waitForFrames(2));
    // 322 pixels take 966 bytes, and the next multiple of 4 is 968.
    EXPECT_EQ(frames->frames().front().stride, 968);
    // Consecutive counters show that no picture was dropped and that the code is read correctly
    // from padded rows.
    EXPECT_EQ(frames->frames()[1].counter, frames->frames()[0].counter + 1);
}

// The synthetic stream's pictures are taken at its rate even when its reader keeps it waiting:
// those handed over late carry when they were due, not when they came.
TEST(SyntheticStreamTest, PicturesHandedOverLateKeepTheirCaptureTimes) {
    SyntheticCaptureDriver driver({{"synthetic/first", "First"}}, {{0, 160, 120, 20, 1}});
    const auto stream = driver.open(kFirst);
    ASSERT_TRUE(stream->apply({0, 160, 120, 20, 1}));
    std::mutex lock;
    std::condition_variable taken;
    std::vector<std::int64_t> times;
    stream->start([&](const std::uint8_t*, std::size_t, std::int64_t capturedAt) {
        std::unique_lock<std::mutex> guard(lock);
        times.push_back(capturedAt);
        // Only the first picture keeps the stream waiting; the ones after it are taken without
        // delay, so the stream can catch up.
        if (times.size() == 1) {
            // The sleep must not hold the lock, which the test's wait below needs.
            guard.unlock();
            std::this_thread::sleep_for(300ms);  // four pictures' time
        }
        taken.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Eight pictures cover the delayed first one, those that fell due meanwhile and some after
        // them.
        ASSERT_TRUE(taken.wait_for(guard, 20s, [&] { return times.size() >= 8; }));
    }
    // Stopped first, since the times are read below without the lock.
    stream->stop();
    for (std::size_t i = 1; i < times.size(); ++i) {
        // 20 pictures a second are 50000 microseconds apart. The match can be exact because the
        // times follow the schedule and not the moment of delivery.
        EXPECT_EQ(times[i] - times[i - 1], 50000) << "picture " << i;
    }
}

// One device whose stream sends `pictures` pictures of a fixed length at once, taken 1/30 s
// apart, or none at all.
class ScriptedDriver : public CaptureDriver {
public:
    // Without a length the stream starts but never hands over a picture, which is how the timeout
    // tests get a silent camera.
    explicit ScriptedDriver(std::optional<std::size_t> pictureLength, int pictures = 1)
        : pictureLength_(pictureLength), pictures_(pictures) {}

    CaptureDeviceList listDevices() override { return {{kFirst, "Scripted"}}; }
    std::unique_ptr<CaptureStream> open(const std::string&) override {
        return std::make_unique<Stream>(pictureLength_, pictures_);
    }
    std::unique_ptr<DeviceWatch> watchDevices(std::function<void()>) override { return nullptr; }

    static constexpr std::int64_t kInterval = 33333;

private:
    class Stream : public CaptureStream {
    public:
        Stream(std::optional<std::size_t> pictureLength, int pictures)
            : pictureLength_(pictureLength), pictures_(pictures) {}
        // Destroying a std::thread that is still joinable ends the program, so the thread is
        // joined here if nobody called stop().
        ~Stream() override { stop(); }
        std::vector<CaptureCapability> capabilities() override { return {{0, 320, 240, 30, 1}}; }
        bool apply(const CaptureCapability&) override { return true; }
        void start(PictureHandler handler) override {
            if (pictureLength_) {
                // The thread works on copies of the handler, length and count and does not touch
                // the stream object.
                thread_ = std::thread([handler, length = *pictureLength_, pictures = pictures_] {
                    std::vector<std::uint8_t> picture(length);
                    // The times lie in the past: of ten pictures the first was taken 333330
                    // microseconds ago and the last 33333.
                    const std::int64_t first = utils::getTimeMicros() - pictures * kInterval;
                    for (int i = 0; i < pictures; ++i) {
                        handler(picture.data(), picture.size(), first + i * kInterval);
                    }
                });
            }
        }
        void stop() override {
            // The check lets stop() be called twice or without a thread. Joining waits until all
            // pictures have been handed over.
            if (thread_.joinable()) {
                thread_.join();
            }
        }

    private:
        const std::optional<std::size_t> pictureLength_;
        const int pictures_;
        std::thread thread_;
    };

    const std::optional<std::size_t> pictureLength_;
    const int pictures_;
};

// A stream short of processor time hands over a backlog at once: the camera thins by when the
// pictures were taken, so none of them goes.
TEST(RCameraBacklogTest, PicturesHandedOverTogetherAreThinnedByTheirCaptureTimes) {
    // 230400 bytes is exactly one 320 x 240 picture of 3 bytes per pixel, so the length check
    // passes.
    RCamera camera(std::make_shared<ScriptedDriver>(320 * 240 * 3, 10));
    const auto frames = std::make_shared<FrameCollector>();
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 320, 240, 30);
    camera.acquire();
    camera.start();
    // Thinned by arrival the ten would look like a burst far above 30 a second, and most would be
    // dropped.
    ASSERT_TRUE(frames->waitForFrames(10)) << frames->frames().size() << " of 10 pictures";
    const auto seen = frames->frames();
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Rounding to whole milliseconds turns 33333 into a step of 33000 or 34000, at most 667
        // away.
        EXPECT_NEAR(seen[i].timestamp - seen[i - 1].timestamp, ScriptedDriver::kInterval, 1000) << "picture " << i;
    }
}

TEST(RCameraFirstPictureTest, NoPictureTimesOutAndAWrongLengthIsInvalid) {
    test::LogCapture log;
    // The short limit for the first picture keeps the test from waiting out the default one.
    RCamera silent(std::make_shared<ScriptedDriver>(std::nullopt), CameraTimings{50ms});
    silent.init(kFirst, 320, 240, 30);
    silent.acquire();
    EXPECT_EQ(messageOf([&] { silent.start(); }), "camera timeout");
    EXPECT_FALSE(silent.isCapturing());

    // One byte more than a picture of this mode needs, 230401, which is the length the log must
    // name.
    RCamera wrong(std::make_shared<ScriptedDriver>(320 * 240 * 3 + 1));
    wrong.init(kFirst, 320, 240, 30);
    wrong.acquire();
    // A picture that does not fit ends the wait in start() with its own error instead of letting
    // it run into the timeout.
    EXPECT_EQ(messageOf([&] { wrong.start(); }), "invalid frame");
    EXPECT_FALSE(wrong.isCapturing());
    EXPECT_TRUE(log.contains(logging::ERROR, "width and height doesn't match length of buffer: 230401"));
}

// Counts the streams of a driver that are open, each holding its device.
class CountingDriver : public CaptureDriver {
public:
    explicit CountingDriver(std::shared_ptr<CaptureDriver> driver) : driver_(std::move(driver)) {}

    CaptureDeviceList listDevices() override { return driver_->listDevices(); }
    std::unique_ptr<CaptureStream> open(const std::string& deviceId) override {
        auto stream = driver_->open(deviceId);
        // A device that could not be opened stays a null stream and is not counted.
        return stream ? std::make_unique<Counted>(std::move(stream), open_) : nullptr;
    }
    std::unique_ptr<DeviceWatch> watchDevices(std::function<void()> onChange) override {
        return driver_->watchDevices(std::move(onChange));
    }

    int openStreams() const { return *open_; }

private:
    class Counted : public CaptureStream {
    public:
        Counted(std::unique_ptr<CaptureStream> stream, std::shared_ptr<std::atomic<int>> open)
            : stream_(std::move(stream)), open_(std::move(open)) {
            ++*open_;
        }
        ~Counted() override {
            // The inner stream goes first, so the count falls only after the device has been
            // closed.
            stream_.reset();
            --*open_;
        }
        std::vector<CaptureCapability> capabilities() override { return stream_->capabilities(); }
        bool apply(const CaptureCapability& capability) override { return stream_->apply(capability); }
        void start(PictureHandler handler) override { stream_->start(std::move(handler)); }
        void stop() override { stream_->stop(); }

    private:
        std::unique_ptr<CaptureStream> stream_;
        const std::shared_ptr<std::atomic<int>> open_;
    };

    const std::shared_ptr<CaptureDriver> driver_;
    // Shared with the streams, so one that outlives this driver can still count itself out.
    const std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

// A camera selected in the settings and used by a call and by the preview.
class RCameraUsersTest : public ::testing::Test {
protected:
    // Looks at the threads of the whole process by name, so a synthetic camera left running
    // elsewhere would be counted too.
    static std::size_t captureThreads() { return test::ProcessThreads().named(kSyntheticCaptureThread).size(); }
    // No picture is taken and the device is closed.
    bool closed() {
        // The threads are polled because they may take a moment to disappear. The open streams are
        // counted only after that.
        return !camera.isCapturing() && test::pollUntil([] { return captureThreads() == 0; }) &&
               driver->openStreams() == 0;
    }

    std::shared_ptr<CountingDriver> driver = std::make_shared<CountingDriver>(
        std::make_shared<SyntheticCaptureDriver>(std::vector<SyntheticDevice>{{"synthetic/first", "First"}}));
    std::shared_ptr<FrameCollector> frames = std::make_shared<FrameCollector>();
    RCamera camera{driver};
};

TEST_F(RCameraUsersTest, CaptureRunsWhileTheCameraHasAUserAndTheNextUserStartsItAgain) {
    camera.addFrameReceiver(frames);
    camera.init(kFirst, 320, 240, 30);
    // Without a user this only remembers that the camera is switched on; no device stays open.
    camera.start();
    EXPECT_TRUE(closed()) << "selected, nobody watching";

    camera.acquire();  // the call
    camera.acquire();  // the preview
    ASSERT_TRUE(camera.isCapturing());
    // The second user joins the running capture instead of starting another.
    EXPECT_EQ(captureThreads(), 1U);
    ASSERT_TRUE(frames->waitForFrames(1));

    camera.release();  // the call ends; the preview still shows the camera
    EXPECT_TRUE(camera.isCapturing());
    // Pictures from before the release are dropped, so the wait proves that capture goes on for
    // the remaining user.
    frames->clear();
    ASSERT_TRUE(frames->waitForFrames(1));

    camera.release();  // the preview closes
    EXPECT_TRUE(closed());
    // Were the number of users to fall below zero, the acquire() that follows would only bring it
    // back to zero and start nothing.
    camera.release();  // one too many changes nothing
    EXPECT_TRUE(closed());

    camera.acquire();  // the next call: the device opens again in its mode, for a new run
    EXPECT_TRUE(camera.isCapturing());
    EXPECT_EQ(driver->openStreams(), 1);
    frames->clear();
    ASSERT_TRUE(frames->waitForFrames(1));
    EXPECT_EQ(frames->frames().front().width, 320);
    EXPECT_LT(frames->frames().front().counter, 3U);
    camera.release();
    EXPECT_TRUE(closed());
}

TEST_F(RCameraUsersTest, ACameraSwitchedOffStaysOffForItsUsersAndSwitchingNeedsNoOpenDevice) {
    camera.init(kFirst, 320, 240, 30);
    camera.acquire();
    EXPECT_FALSE(camera.isCapturing()) << "never switched on";
    camera.start();
    EXPECT_TRUE(camera.isCapturing());
    // The user stays counted while the camera is off, so a later start() could capture at once.
    camera.stop();  // the selection cleared while a call runs
    EXPECT_FALSE(camera.isCapturing());
    // Only the end of capture is checked here; that the device is closed follows after the
    // release.
    EXPECT_TRUE(test::pollUntil([] { return captureThreads() == 0; }));
    camera.release();
    EXPECT_TRUE(closed());

    // With no users both calls just store device and mode and leave the camera switched on for the
    // next acquire().
    camera.setDevice(kFirst);
    camera.reconfigure(640, 480, 30);
    EXPECT_TRUE(closed()) << "switched on again, nobody watching";
    camera.acquire();
    EXPECT_TRUE(camera.isCapturing());
    camera.release();
}

TEST(RCameraUsersFailureTest, AUserWhoseStartFailsIsNotCountedAndLeavesTheDeviceClosed) {
    const auto driver = std::make_shared<CountingDriver>(std::make_shared<ScriptedDriver>(std::nullopt));
    RCamera camera(driver, CameraTimings{50ms});
    camera.init(kFirst, 320, 240, 30);
    // Does not throw although the driver is silent, because without a user no picture is waited
    // for.
    camera.start();
    // Had the first failed acquire() been counted, the second would find the camera in use and
    // might not try to start it, so no timeout would come.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(messageOf([&] { camera.acquire(); }), "camera timeout");
        EXPECT_FALSE(camera.isCapturing());
        EXPECT_EQ(driver->openStreams(), 0);
    }
}

// Holds the last reference to a camera, as the uplink does once its channel went, and drops it
// from the camera's own thread on the first picture.
class LastHolder : public FrameReceiver {
public:
    void hold(std::shared_ptr<RCamera> camera) {
        watched_ = camera;
        camera_ = std::move(camera);
    }
    void onSharedFrame(const std::shared_ptr<video::Frame>&, ReleaseList&) override {}
    void onFrame(const video::Frame&) override {
        std::shared_ptr<RCamera> camera;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Taken out under the lock but released after it, so the camera is not destroyed while
            // lock_ is held.
            camera = std::move(camera_);
        }
        // As the last reference this runs the camera's destructor on the capture thread itself,
        // which therefore must not wait for its own end.
        camera.reset();
        std::lock_guard<std::mutex> guard(lock_);
        released_ = watched_.expired();
        done_.notify_all();
    }
    bool waitForRelease() {
        std::unique_lock<std::mutex> guard(lock_);
        // The time limit turns a camera that hangs in its destructor into a failed test instead of
        // an endless one.
        return done_.wait_for(guard, 20s, [this] { return released_; });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::shared_ptr<RCamera> camera_;
    std::weak_ptr<RCamera> watched_;
    bool released_ = false;
};

TEST(RCameraOwnThreadTest, LastReferenceDroppedOnTheCaptureThreadEndsTheCamera) {
    const auto holder = std::make_shared<LastHolder>();
    {
        auto camera = std::make_shared<RCamera>(
            std::make_shared<SyntheticCaptureDriver>(std::vector<SyntheticDevice>{{"synthetic/first", "First"}}));
        camera->init(kFirst, 320, 240, 30);
        camera->acquire();
        camera->start();
        camera->addFrameReceiver(holder);
        // The reference is moved, not copied, so the holder's is the only one left and the test
        // thread cannot be the one to end the camera.
        holder->hold(std::move(camera));
    }
    EXPECT_TRUE(holder->waitForRelease());
}

}  // namespace
}  // namespace tlv::media
