// Playout on a PulseAudio daemon of the test's own: the sound server's thread runs with the
// priority audio threads get here, and a playout starved for longer than its buffer keeps the
// device's clock (the frames given too late are told as late, and are exactly those the speaker's
// monitor did not hear) and comes out of it with a larger buffer, which shrinks back to where it
// started while playout runs without underruns. A sound server that stands still leaves the
// buffer and the delay as they were.
#include "tlv_sdk/voice/core/AudioThreadPriority.h"
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/SoundServerStall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tlv::voice {
namespace {

using namespace std::chrono_literals;

constexpr int kStallAtFrame = 100;
constexpr auto kStall = 400ms;  // longer than the largest playout buffer
constexpr int kFramesAfterStall = 150;
constexpr std::size_t kFrameSamples = 480;
constexpr std::size_t kBufferedAtStop = 25;  // more than the largest playout buffer

// Each frame a level of its own, so that the monitor tells which frames were heard.
std::int16_t levelOf(std::size_t frame) {
    return static_cast<std::int16_t>(1000 + 20 * frame);
}

// The frames whose level the recording holds for at least half a frame.
std::set<std::size_t> heardFrames(const std::vector<std::int16_t>& recording, std::size_t frames) {
    std::map<std::int16_t, std::size_t> samplesAt;
    for (const std::int16_t sample : recording) {
        ++samplesAt[sample];
    }
    std::set<std::size_t> heard;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (samplesAt[levelOf(frame)] >= kFrameSamples / 2) {
            heard.insert(frame);
        }
    }
    return heard;
}

using Clock = std::chrono::steady_clock;

struct Frame {
    int delayMs;
    bool late;
    Clock::time_point at;
};

// What playout calls were made, and how the thread making them was scheduled.
class PlayoutLog {
public:
    void add(int delayMs, bool late) {
        std::lock_guard<std::mutex> guard(lock_);
        if (frames_.empty()) {
            policy_ = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            nice_ = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        }
        frames_.push_back({delayMs, late, Clock::now()});
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        return waitUntil([count](const std::vector<Frame>& frames) { return frames.size() >= count; });
    }
    bool waitUntil(const std::function<bool(const std::vector<Frame>&)>& holds) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, 30s, [&] { return holds(frames_); });
    }
    std::size_t size() {
        std::lock_guard<std::mutex> guard(lock_);
        return frames_.size();
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }
    int policy() {
        std::lock_guard<std::mutex> guard(lock_);
        return policy_;
    }
    int nice() {
        std::lock_guard<std::mutex> guard(lock_);
        return nice_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    int policy_ = -1;
    int nice_ = 0;
};

// The delay swings by a frame with each request for more: the mean over many tells the buffer.
double meanDelayMs(const std::vector<Frame>& frames, std::size_t first, std::size_t last) {
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) {
        sum += frames[i].delayMs;
    }
    return sum / static_cast<double>(last - first);
}

// The mean of `value` over the frames asked for from `from` on for `lasting`, of those it has one
// for; nullopt when none has.
std::optional<double> meanOver(const std::vector<Frame>& frames, Clock::time_point from, Clock::duration lasting,
                               const std::function<std::optional<double>(std::size_t)>& value) {
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::optional<double> each = frames[i].at >= from && frames[i].at < from + lasting ? value(i) : std::nullopt;
        if (each) {
            sum += *each;
            ++count;
        }
    }
    return count == 0 ? std::nullopt : std::optional<double>(sum / count);
}

// Heard unless told late (from half a second on, the monitor's recording surely runs), but for
// the frames at either end of the late ones: the server's read position is known to within a
// frame or two on a busy machine. The frames still buffered when playout stopped are not heard
// either.
void expectHeardUnlessLate(const std::vector<Frame>& frames, const std::set<std::size_t>& heard) {
    const auto late = [&](std::size_t frame) { return frames[frame].late; };
    for (std::size_t frame = kStallAtFrame / 2; frame + kBufferedAtStop < frames.size(); ++frame) {
        if (late(frame) != late(frame - 2) || late(frame) != late(frame - 1) || late(frame) != late(frame + 1) ||
            late(frame) != late(frame + 2)) {
            continue;
        }
        EXPECT_NE(heard.count(frame) == 1, late(frame)) << "frame " << frame;
    }
}

class PulseAudioPlayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.waitUntilListening()) << daemon_.exitReport();
        backend_ = PulseAudioBackend::connect();
        ASSERT_TRUE(backend_);
    }
    void TearDown() override {
        if (backend_) {
            backend_->stopPlayout();
        }
    }

    // Playout of frames each at its own level; stalled once for `stall` if given.
    bool startPlayout(std::optional<std::chrono::milliseconds> stall) {
        return backend_->startPlayout([this, stall](std::int16_t* samples, std::size_t count, int, int delayMs, bool late, int) {
            std::fill(samples, samples + count, levelOf(log.size()));
            if (stall && log.size() + 1 == kStallAtFrame) {
                std::this_thread::sleep_for(*stall);
            }
            log.add(delayMs, late);
        });
    }
    // What the speaker plays, into speaker.raw in the daemon's directory.
    test::ChildProcess recordMonitor() {
        return test::ChildProcess({"pacat", "--record", "--raw", "--device=speaker.monitor", "--format=s16le",
                                   "--rate=48000", "--channels=1", "--latency-msec=20"},
                                  daemon_.path("speaker.raw"));
    }

    test::PulseAudioDaemon daemon_{{"module-null-sink sink_name=speaker rate=48000 channels=1 format=s16le"}};
    // Outlives the playout, which TearDown stops.
    PlayoutLog log;
    std::unique_ptr<PulseAudioBackend> backend_;
};

TEST_F(PulseAudioPlayoutTest, PlaysOutWithTheAudioThreadsPriority) {
    AudioThreadPriority here = AudioThreadPriority::Unchanged;
    int niceHere = 0;
    std::thread probe([&] {
        here = raiseAudioThreadPriority();
        niceHere = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    probe.join();
    ASSERT_TRUE(backend_->startPlayout(
        [this](std::int16_t*, std::size_t, int, int delayMs, bool late, int) { log.add(delayMs, late); }));
    ASSERT_TRUE(log.waitFor(1));
    const bool realtime =
        here == AudioThreadPriority::Realtime || here == AudioThreadPriority::RealtimeThroughKit;
    EXPECT_EQ(log.policy(), realtime ? SCHED_RR : SCHED_OTHER) << describe(here);
    if (here == AudioThreadPriority::RaisedNice) {
        EXPECT_EQ(log.nice(), niceHere);
    }
}

TEST_F(PulseAudioPlayoutTest, AStarvedPlayoutKeepsTheClockAndGrowsItsBuffer) {
    test::ChildProcess monitor = recordMonitor();
    ASSERT_TRUE(startPlayout(kStall));
    ASSERT_TRUE(log.waitFor(kStallAtFrame + kFramesAfterStall));
    backend_->stopPlayout();
    monitor.stop();
    const std::vector<Frame> frames = log.frames();
    const std::set<std::size_t> heard = heardFrames(test::readSamples(daemon_.path("speaker.raw")), frames.size());

    // The device played silence for the stall, less what was buffered: the frames for that time
    // come late and are told so, instead of being heard later than their place.
    const auto stalled = frames.begin() + kStallAtFrame - 1;
    EXPECT_GE(std::count_if(stalled, stalled + 50, [](const Frame& frame) { return frame.late; }), 15);
    expectHeardUnlessLate(frames, heard);

    // The buffer grew: the delay after is longer than before. By one step (40 ms) only, though
    // the server often tells of one stall by two underruns a few ms apart.
    const double before = meanDelayMs(frames, kStallAtFrame / 2, kStallAtFrame - 1);
    const double after = meanDelayMs(frames, frames.size() - kFramesAfterStall / 2, frames.size());
    EXPECT_GE(after, before + 10) << "before " << before << " ms, after " << after << " ms";
    EXPECT_LE(after, before + 40) << "before " << before << " ms, after " << after << " ms";
}

TEST_F(PulseAudioPlayoutTest, ABufferGrownByAStallShrinksBackWhilePlayoutRunsClean) {
    ASSERT_TRUE(startPlayout(kStall));
    ASSERT_TRUE(log.waitFor(kStallAtFrame + kFramesAfterStall));
    const double before = meanDelayMs(log.frames(), kStallAtFrame / 2, kStallAtFrame - 1);

    // Grown a while after the stall, then back to where it started: one step short of it, the
    // delay is 10 ms or more above.
    const auto meanOfLatest = [](const std::vector<Frame>& frames) {
        return meanDelayMs(frames, frames.size() - kFramesAfterStall / 2, frames.size());
    };
    const double grown = meanOfLatest(log.frames());
    ASSERT_GE(grown, before + 10) << "before " << before << " ms, grown to " << grown << " ms";
    EXPECT_TRUE(log.waitUntil([&](const std::vector<Frame>& frames) { return meanOfLatest(frames) <= before + 5; }))
        << "before " << before << " ms, still " << meanOfLatest(log.frames()) << " ms";
}

// The server stands still for a second, then reads what it missed at once, running dry on the
// way. The playout answered every request at once, so no larger buffer would have spared it that:
// the delay heard on the speaker's monitor stays as it was, and so does the delay told with each
// frame, and the frames told late are those not heard.
TEST_F(PulseAudioPlayoutTest, AStalledServerLeavesTheDelayAsItWas) {
    test::ChildProcess monitor = recordMonitor();
    ASSERT_TRUE(startPlayout(std::nullopt));
    ASSERT_TRUE(log.waitFor(kStallAtFrame));
    const Clock::time_point stalledAt = Clock::now();
    {
        test::SoundServerStall stall(daemon_.pid());
        ASSERT_TRUE(stall.stopped());
        std::this_thread::sleep_for(1s);
    }
    const Clock::time_point resumedAt = Clock::now();
    ASSERT_TRUE(log.waitUntil([&](const std::vector<Frame>& frames) { return frames.back().at >= resumedAt + 1400ms; }));
    backend_->stopPlayout();
    monitor.stop();
    const std::vector<Frame> frames = log.frames();
    const std::vector<std::int16_t> recording = test::readSamples(daemon_.path("speaker.raw"));

    EXPECT_GE(std::count_if(frames.begin(), frames.end(), [](const Frame& frame) { return frame.late; }), 50);
    expectHeardUnlessLate(frames, heardFrames(recording, frames.size()));
    // Heard: when the monitor heard it less when it was handed over, but for a constant.
    const auto heardDelayMs = [&](std::size_t frame) -> std::optional<double> {
        const auto at = std::search_n(recording.begin(), recording.end(), kFrameSamples / 2, levelOf(frame));
        if (at == recording.end()) {
            return std::nullopt;
        }
        return static_cast<double>(at - recording.begin()) * 1000 / 48000 -
               std::chrono::duration<double, std::milli>(frames[frame].at - frames.front().at).count();
    };
    // After: until the buffer would step down again, 1.5 s after the last underrun.
    const auto expectNoLonger = [&](const char* what, const std::function<std::optional<double>(std::size_t)>& delayMs) {
        const std::optional<double> before = meanOver(frames, stalledAt - 500ms, 500ms, delayMs);
        const std::optional<double> after = meanOver(frames, resumedAt + 700ms, 700ms, delayMs);
        ASSERT_TRUE(before && after) << what;
        EXPECT_LE(*after, *before + 10) << what << ": before " << *before << " ms, after " << *after << " ms";
    };
    expectNoLonger("told", [&](std::size_t frame) { return std::optional<double>(frames[frame].delayMs); });
    expectNoLonger("heard", heardDelayMs);
}

}  // namespace
}  // namespace tlv::voice
