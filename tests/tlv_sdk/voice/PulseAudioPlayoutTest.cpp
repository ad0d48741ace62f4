// Playout on a PulseAudio daemon of the test's own: the sound server's thread runs with the
// priority audio threads get here, and a playout starved for longer than its buffer keeps the
// device's clock (the frames given too late are told as late, and are exactly those the speaker's
// monitor did not hear) and comes out of it with a larger buffer, which shrinks back to where it
// started while playout runs without underruns. A sound server that stands still leaves the
// buffer and the delay as they were.
#include "tlv_sdk/voice/core/AudioThreadPriority.h"
#include "tlv_sdk/voice/devices/PlayoutBufferSizing.h"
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
// Shortly after playout starts, before the server's first report of its position is taken.
constexpr int kStallAtStartFrame = 6;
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
    bool waitUntil(const std::function<bool(const std::vector<Frame>&)>& holds,
                   std::chrono::seconds within = 30s) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, within, [&] { return holds(frames_); });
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

// Late frames less than this apart belong to one starved moment: the server often tells of one
// stall by two underruns a few ms apart.
constexpr auto kSameMoment = 100ms;
// Each step the buffer grows by when playout was starved.
constexpr double kGrowthStepMs = 40;

// When each moment began in which frames asked for from `from` to `until` were told late: the
// test's own stall, and on a busy machine the times the machine kept playout or the server from
// running for longer than the buffer lasts, after each of which the buffer grows as it should.
std::vector<Clock::time_point> lateMoments(const std::vector<Frame>& frames, Clock::time_point from,
                                           Clock::time_point until) {
    std::vector<Clock::time_point> moments;
    std::optional<Clock::time_point> lastLate;
    for (const Frame& frame : frames) {
        if (!frame.late || frame.at < from || frame.at >= until) {
            continue;
        }
        if (!lastLate || frame.at - *lastLate >= kSameMoment) {
            moments.push_back(frame.at);
        }
        lastLate = frame.at;
    }
    return moments;
}

// Heard unless told late (from `first` on), but for the frames at either end of the late ones: the
// server's read position is known to within a frame or two on a busy machine. The frames still
// buffered when playout stopped are not heard either.
void expectHeardUnlessLate(const std::vector<Frame>& frames, const std::set<std::size_t>& heard,
                           std::size_t first = kStallAtFrame / 2) {
    const auto late = [&](std::size_t frame) { return frames[frame].late; };
    for (std::size_t frame = std::max<std::size_t>(first, 2); frame + kBufferedAtStop < frames.size(); ++frame) {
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

    // Playout of frames each at its own level; stalled once for `stall` if given, before the
    // frame `at`.
    bool startPlayout(std::optional<std::chrono::milliseconds> stall, std::size_t at = kStallAtFrame) {
        return backend_->startPlayout([this, stall, at](std::int16_t* samples, std::size_t count, int, int delayMs, bool late, int) {
            std::fill(samples, samples + count, levelOf(log.size()));
            if (stall && log.size() + 1 == at) {
                std::this_thread::sleep_for(*stall);
            }
            log.add(delayMs, late);
        });
    }
    // What the speaker plays, into speaker.raw in the daemon's directory; the playout that is to
    // be heard starts once waitUntilRecording() holds.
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
    ASSERT_TRUE(test::waitUntilRecording(daemon_.path("speaker.raw"))) << "the speaker's monitor is not recorded";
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

    // The buffer grew: the delay after is longer than before. By one step (40 ms) for the stall
    // only, though the server often tells of one stall by two underruns a few ms apart; by one
    // more for each other moment a busy machine starved playout meanwhile.
    const double before = meanDelayMs(frames, kStallAtFrame / 2, kStallAtFrame - 1);
    const double after = meanDelayMs(frames, frames.size() - kFramesAfterStall / 2, frames.size());
    const std::size_t starved = lateMoments(frames, frames[kStallAtFrame / 2].at, frames.back().at).size();
    EXPECT_GE(after, before + 10) << "before " << before << " ms, after " << after << " ms";
    EXPECT_LE(after, before + kGrowthStepMs * static_cast<double>(starved))
        << "before " << before << " ms, after " << after << " ms, starved " << starved << " times";
}

// Starved before the server told where it reads, playout tells the frames it gave too late all
// the same: a busy machine starves it there too.
TEST_F(PulseAudioPlayoutTest, AStarvedStartIsToldLate) {
    test::ChildProcess monitor = recordMonitor();
    ASSERT_TRUE(test::waitUntilRecording(daemon_.path("speaker.raw"))) << "the speaker's monitor is not recorded";
    ASSERT_TRUE(startPlayout(kStall, kStallAtStartFrame));
    ASSERT_TRUE(log.waitFor(kStallAtStartFrame + kFramesAfterStall));
    backend_->stopPlayout();
    monitor.stop();
    const std::vector<Frame> frames = log.frames();

    const auto stalled = frames.begin() + kStallAtStartFrame - 1;
    EXPECT_GE(std::count_if(stalled, stalled + 50, [](const Frame& frame) { return frame.late; }), 15);
    expectHeardUnlessLate(frames, heardFrames(test::readSamples(daemon_.path("speaker.raw")), frames.size()),
                          kStallAtStartFrame);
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
    // A busy machine may starve playout again meanwhile and grow the buffer anew, up to its
    // largest: back at the latest once playout ran clean long enough to shrink from there.
    const auto sinceLate = [](const std::vector<Frame>& frames) {
        const auto lastLate = std::find_if(frames.rbegin(), frames.rend(), [](const Frame& frame) { return frame.late; });
        return frames.back().at - (lastLate == frames.rend() ? frames.front().at : lastLate->at);
    };
    const auto cleanEnough =
        PlayoutBufferSizing::kQuietBeforeShrink *
        ((PlayoutBufferSizing::kMaxFrames - PlayoutBufferSizing::kStartFrames) / PlayoutBufferSizing::kShrinkFrames + 1);
    ASSERT_TRUE(log.waitUntil(
        [&](const std::vector<Frame>& frames) {
            return meanOfLatest(frames) <= before + 5 || sinceLate(frames) >= cleanEnough;
        },
        90s))
        << "the machine never let playout run clean for "
        << std::chrono::duration_cast<std::chrono::seconds>(cleanEnough).count() << " s";
    EXPECT_LE(meanOfLatest(log.frames()), before + 5) << "before " << before << " ms";
}

// The server stands still for a second, then reads what it missed at once, running dry on the
// way. The playout answered every request at once, so no larger buffer would have spared it that:
// the delay heard on the speaker's monitor stays as it was, and so does the delay told with each
// frame, and the frames told late are those not heard.
TEST_F(PulseAudioPlayoutTest, AStalledServerLeavesTheDelayAsItWas) {
    test::ChildProcess monitor = recordMonitor();
    ASSERT_TRUE(test::waitUntilRecording(daemon_.path("speaker.raw"))) << "the speaker's monitor is not recorded";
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
    // After: until the buffer would step down again, 1.5 s after the last underrun. The first
    // frames told late from the stall on are the stall's; any other moment of late frames is one
    // in which a busy machine starved playout, and grew the buffer by a step as it should.
    const std::vector<Clock::time_point> late = lateMoments(frames, stalledAt - 500ms, resumedAt + 1400ms);
    const auto starved = static_cast<double>(late.size() - std::min<std::size_t>(
        1, std::count_if(late.begin(), late.end(), [&](Clock::time_point at) { return at >= stalledAt; })));
    const auto expectNoLonger = [&](const char* what, const std::function<std::optional<double>(std::size_t)>& delayMs) {
        const std::optional<double> before = meanOver(frames, stalledAt - 500ms, 500ms, delayMs);
        const std::optional<double> after = meanOver(frames, resumedAt + 700ms, 700ms, delayMs);
        ASSERT_TRUE(before && after) << what;
        EXPECT_LE(*after, *before + 10 + kGrowthStepMs * starved)
            << what << ": before " << *before << " ms, after " << *after << " ms, starved " << starved << " times";
    };
    expectNoLonger("told", [&](std::size_t frame) { return std::optional<double>(frames[frame].delayMs); });
    expectNoLonger("heard", heardDelayMs);
}

}  // namespace
}  // namespace tlv::voice
