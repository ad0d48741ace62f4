// The lip sync with synthetic frames on a stepped clock: each wait of its thread jumps the
// clock to the wait's end, so pacing is exact and the tests take no real time.
#include "tlv_sdk/src/client/core/media/video/LipSync.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

namespace tlv::media::video {
namespace {

constexpr std::int64_t kUser = 7;
constexpr std::int64_t kCaptureStart = 1765584000000000;
constexpr std::int64_t kInterval = 33333;
constexpr auto kPatience = std::chrono::seconds(20);

std::shared_ptr<Frame> frameCapturedAt(std::int64_t captureTime) {
    auto frame = std::make_shared<Frame>();
    frame->timestamp = captureTime;
    return frame;
}

// What the listener saw of one frame: when (stepped clock), its capture time and duration.
struct Shown {
    std::int64_t at;
    std::int64_t captureTime;
    std::int64_t duration;
};

class RecordingListener : public FrameReceiver {
public:
    explicit RecordingListener(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

    void onSharedFrame(const std::shared_ptr<Frame>& frame, ReleaseList& released) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back({clock_(), frame->timestamp, frame->duration});
        released.push_back(frame);
        changed_.notify_all();
    }
    void onFrame(const Frame&) override {}

    std::vector<Shown> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return shown_.size() >= count; });
        return shown_;
    }

private:
    const std::function<std::int64_t()> clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Shown> shown_;
};

// Audio that plays `lead` µs ahead of the video's capture times as the stepped clock runs.
class LeadingAudio : public AudioSyncChainItem {
public:
    LeadingAudio(std::function<std::int64_t()> clock, std::int64_t lead)
        : clock_(std::move(clock)), start_(clock_()), lead_(lead) {}

    std::int64_t getPlayoutTime(std::int64_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++asked_;
        changed_.notify_all();
        return kCaptureStart + lead_ + (clock_() - start_);
    }
    bool waitForQuestions(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return asked_ >= count; });
    }
    int asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

private:
    const std::function<std::int64_t()> clock_;
    const std::int64_t start_;
    const std::int64_t lead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
};

class LipSyncTest : public ::testing::Test {
protected:
    LipSyncTest() { lipSync_.setFramePool(pool_); }
    // A held thread must go on to see the stop.
    ~LipSyncTest() override { release(); }

    std::function<std::int64_t()> clock() {
        return [this] { return now_.load(); };
    }
    LipSync::Timing steppedTiming() {
        return {clock(), [this](std::int64_t until) { step(until, false); },
                [this](std::int64_t until) { step(until, true); }};
    }
    // Jumps the clock to `until` once the gate is open; a wait that ends on a frame ends at the
    // arrival of the frame due to arrive before then.
    void step(std::int64_t until, bool endOnFrame) {
        {
            std::unique_lock<std::mutex> lock(gateMutex_);
            gateChanged_.wait(lock, [this] { return gateOpen_; });
        }
        if (arrival_ && endOnFrame && arrival_->at < until) {
            now_ = std::max(now_.load(), arrival_->at);
        } else if (until > now_) {
            now_ = until;
        }
        if (arrival_ && arrival_->at <= now_) {
            lipSync_.push(frameCapturedAt(arrival_->captureTime));
            arrival_.reset();
        }
        if (onStep_) {
            onStep_(now_);
        }
    }
    // Starts the thread and has it show one frame (captured an interval before the start)
    // and then wait, so that the frames the test queues next are all queued when it goes on.
    void startHeld() {
        lipSync_.start();
        lipSync_.push(frameCapturedAt(kCaptureStart - kInterval));
        listener_->waitFor(1);
    }
    void release() {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateOpen_ = true;
        gateChanged_.notify_all();
    }
    // What the listener saw after the first frame.
    std::vector<Shown> waitForShown(std::size_t count) {
        std::vector<Shown> shown = listener_->waitFor(count + 1);
        shown.erase(shown.begin());
        return shown;
    }
    // Frames captured kInterval apart from the start; the first of them is number `first`.
    void pushFrames(int first, int count) {
        for (int k = first; k < first + count; ++k) {
            lipSync_.push(frameCapturedAt(kCaptureStart + k * kInterval));
        }
    }

    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = false;
    std::atomic<std::int64_t> now_{1000000};
    std::function<void(std::int64_t)> onStep_;  // runs on the lip sync's thread after each step
    // One frame arriving at a time of the stepped clock, during a wait of the lip sync.
    struct Arrival {
        std::int64_t at;
        std::int64_t captureTime;
    };
    std::optional<Arrival> arrival_;
    std::shared_ptr<ObjectPool<Frame>> pool_ = std::make_shared<ObjectPool<Frame>>();
    std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>(clock());
    LipSync lipSync_{kUser, listener_, steppedTiming()};
};

TEST_F(LipSyncTest, FramesLastUntilTheNextCaptureTime) {
    startHeld();
    lipSync_.push(frameCapturedAt(kCaptureStart));
    lipSync_.push(frameCapturedAt(kCaptureStart + 33333));
    lipSync_.push(frameCapturedAt(kCaptureStart + 70000));
    release();
    const std::vector<Shown> shown = waitForShown(3);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].duration, 33333);
    EXPECT_EQ(shown[1].duration, 36667);
    EXPECT_EQ(shown[2].duration, LipSync::kDefaultDuration) << "nothing queued after it";
}

// A steady source with about 100 ms queued: the lip sync keeps it so and shows each frame
// for its own duration. The frames shown are counted in two-second windows: the count climbs
// to about 60, starts over at every window's end, and the lip sync starting over clears it.
TEST_F(LipSyncTest, SteadyHundredMillisecondsKeepsFramesAtTheirDurations) {
    const int frames = 300;
    const int ahead = 3;  // frames 0 to 3 are there at the start, frame k arrives k − 3 intervals later
    startHeld();
    const std::int64_t clockStart = now_;
    std::atomic<int> pushed{ahead + 1};
    pushFrames(0, pushed);
    const auto arrival = [&](std::int64_t k) { return clockStart + (k - ahead) * kInterval; };
    std::vector<std::uint32_t> windowCounts;  // at every step of the thread
    onStep_ = [&](std::int64_t now) {
        while (pushed < frames && arrival(pushed) <= now) {
            pushFrames(pushed++, 1);
        }
        windowCounts.push_back(lipSync_.framesInWindow());
    };
    release();
    const std::vector<Shown> shown = waitForShown(frames - ahead);
    lipSync_.stop();  // joins the thread: `windowCounts` is complete
    ASSERT_GE(shown.size(), static_cast<std::size_t>(frames - ahead));
    EXPECT_EQ(lipSync_.framesInWindow(), 0u);
    std::vector<std::uint32_t> endCounts;  // of each window that ended, the first with the catch-up at the start
    for (std::size_t i = 1; i < windowCounts.size(); ++i) {
        if (windowCounts[i] < windowCounts[i - 1]) {
            endCounts.push_back(windowCounts[i - 1]);
        }
    }
    ASSERT_GE(endCounts.size(), 4u) << "10 s of frames";
    EXPECT_LE(endCounts.size(), 5u);
    for (std::size_t i = 1; i < endCounts.size(); ++i) {
        EXPECT_GE(endCounts[i], 59u) << i;
        EXPECT_LE(endCounts[i], 61u) << i;
    }

    std::int64_t longestWait = 0;
    std::int64_t shortestWait = 1000000;
    // From the 30th frame to the last few, which the ended source leaves without followers.
    for (std::size_t i = 30; i + ahead < shown.size(); ++i) {
        const std::int64_t wait = shown[i].at - arrival((shown[i].captureTime - kCaptureStart) / kInterval);
        longestWait = std::max(longestWait, wait);
        shortestWait = std::min(shortestWait, wait);
        EXPECT_EQ(shown[i].duration, kInterval);
    }
    // Each frame waits about 100 ms, give or take the one frame by which the queue breathes.
    EXPECT_GE(shortestWait, 85000);
    EXPECT_LE(longestWait, 115000);
    const std::size_t last = shown.size() - ahead - 1;
    const std::int64_t span = shown[last].at - shown[30].at;
    const auto intervals = static_cast<std::int64_t>(last - 30);
    EXPECT_NEAR(static_cast<double>(span) / static_cast<double>(intervals), kInterval, 1000);
}

// Queued frames go back to the pool when the lip sync starts over; the 52nd frame queued is
// refused with a log line.
TEST_F(LipSyncTest, OverflowDropsAndRestartReturnsQueuedFrames) {
    test::LogCapture log;
    pushFrames(0, 52);
    EXPECT_EQ(pool_->idleCount(), 1u);
    EXPECT_EQ(log.count(logging::WARN, "LipSync: (7) buffer overflow: " + std::to_string(50 * kInterval)), 1);
    lipSync_.stop();
    EXPECT_EQ(pool_->idleCount(), 52u);
}

// Untimed frames (a restarted sender's first pictures, before its sender report) are queued
// wherever they come.
TEST_F(LipSyncTest, OlderCaptureTimesAreRefusedEqualAndUntimedOnesQueued) {
    test::LogCapture log;
    lipSync_.push(frameCapturedAt(kCaptureStart));
    lipSync_.push(frameCapturedAt(kCaptureStart + 33333));
    lipSync_.push(frameCapturedAt(kCaptureStart + 20000));
    lipSync_.push(frameCapturedAt(kCaptureStart + 33333));
    lipSync_.push(frameCapturedAt(0));
    lipSync_.push(frameCapturedAt(kCaptureStart + 66666));
    EXPECT_EQ(log.count(logging::WARN, "LipSync: (7) expecting increasing timestamps"), 1);
    EXPECT_NE(log.text().find("\tdiff = -13333"), std::string::npos);
    EXPECT_EQ(pool_->idleCount(), 1u);
    lipSync_.stop();
    EXPECT_EQ(pool_->idleCount(), 6u) << "five were queued";
}

// With the audio 200 ms ahead each frame is shown a seventh shorter; 4 s ahead, frames are
// dropped once the smoothed offset passes 3 s.
TEST_F(LipSyncTest, AudioAheadShortensThenDropsFrames) {
    startHeld();
    auto audio = std::make_shared<LeadingAudio>(clock(), 200000);
    lipSync_.setAudioItem(audio);
    pushFrames(0, 20);
    release();
    std::vector<Shown> shown = waitForShown(20);
    ASSERT_EQ(shown.size(), 20u);
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i].at - shown[i - 1].at, kInterval - kInterval / 7) << i;
    }
    EXPECT_LT(lipSync_.getAvOffset(), -kInterval / 7);
    lipSync_.stop();

    auto farAhead = std::make_shared<LeadingAudio>(clock(), 100 * kInterval + 4000000);
    lipSync_.setAudioItem(farAhead);
    lipSync_.start();
    pushFrames(100, 20);
    ASSERT_TRUE(farAhead->waitForQuestions(20));
    lipSync_.stop();
    shown = waitForShown(0);
    const auto shownOfThese = std::count_if(shown.begin(), shown.end(), [](const Shown& frame) {
        return frame.captureTime >= kCaptureStart + 100 * kInterval;
    });
    EXPECT_LE(shownOfThese, 2) << "the offset passes 3 s on the second frame";
    EXPECT_EQ(pool_->idleCount(), 41u) << "every frame, shown or dropped, is back";
}

TEST_F(LipSyncTest, UnknownCaptureTimesAreNeverHeldAgainstTheAudio) {
    release();
    lipSync_.start();
    auto audio = std::make_shared<LeadingAudio>(clock(), 4000000);
    lipSync_.setAudioItem(audio);
    for (int i = 0; i < 10; ++i) {
        lipSync_.push(frameCapturedAt(0));
    }
    const std::vector<Shown> shown = listener_->waitFor(10);
    EXPECT_EQ(shown.size(), 10u);
    EXPECT_EQ(audio->asked(), 0);
    EXPECT_EQ(lipSync_.getAvOffset(), 0);
}

// Frames that follow shown ones without being later than them: untimed ones (the clock
// mapping was lost with a transport change), ones after a restart, and ones from a sender
// whose capture clock stepped back. Each is shown, none waits for the earlier times to pass.
struct ResumeCase {
    const char* name;
    bool restart;
    std::int64_t firstCaptureTime;  // of the second ten frames; 0: all untimed
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class LipSyncResumeTest : public LipSyncTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(LipSyncResumeTest, EveryFrameAfterwardsIsShown) {
    constexpr int kFrames = 10;
    release();
    lipSync_.start();
    pushFrames(0, kFrames);
    ASSERT_EQ(listener_->waitFor(kFrames).size(), static_cast<std::size_t>(kFrames));
    if (GetParam().restart) {
        lipSync_.stop();
        lipSync_.start();
    }
    const std::int64_t first = GetParam().firstCaptureTime;
    for (int k = 0; k < kFrames; ++k) {
        lipSync_.push(frameCapturedAt(first == 0 ? 0 : first + k * kInterval));
    }
    const std::vector<Shown> shown = listener_->waitFor(2 * kFrames);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(2 * kFrames));
    EXPECT_EQ(shown.back().captureTime, first == 0 ? 0 : first + (kFrames - 1) * kInterval);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LipSyncResumeTest,
    ::testing::Values(ResumeCase{"Untimed", false, 0},
                      ResumeCase{"RestartRepeatsTheLastCaptureTime", true, kCaptureStart + 9 * kInterval},
                      ResumeCase{"CaptureClockFiveSecondsBack", false, kCaptureStart - 5000000}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// A frame with nothing queued after it is shown for a guessed duration, but only until the next
// frame arrives: from then on it lasts until the next one's capture time, or ends at once when
// that has passed.
struct FollowerCase {
    std::int64_t arrivalAfter;  // µs after the lonely frame was shown
    std::int64_t shownAfter;
};

class LipSyncFollowerTest : public LipSyncTest, public ::testing::WithParamInterface<FollowerCase> {};

TEST_P(LipSyncFollowerTest, FrameWithoutFollowerEndsWhenTheNextArrives) {
    startHeld();
    const std::int64_t firstShown = listener_->waitFor(1).front().at;
    arrival_ = Arrival{firstShown + GetParam().arrivalAfter, kCaptureStart};
    release();
    const std::vector<Shown> shown = waitForShown(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].captureTime, kCaptureStart);
    EXPECT_EQ(shown[0].at - firstShown, GetParam().shownAfter);
}

// The lonely first frame is guessed to last 66666 µs less a queue correction of 16666 (it is
// the only frame, far short of 100 ms); its follower, captured 33333 µs after it, is due 16667
// µs after it was shown.
INSTANTIATE_TEST_SUITE_P(Arrivals, LipSyncFollowerTest,
                         ::testing::Values(FollowerCase{10000, 16667}, FollowerCase{40000, 40000}));

}  // namespace
}  // namespace tlv::media::video
