#pragma once

#include <chrono>
#include <optional>

namespace tlv::voice {

// How many 10 ms frames playout keeps written ahead of the speaker. It starts small for a short
// delay and grows by a step each time the speaker runs dry because the feeding was late, up to a
// limit; the underruns of one starved moment, which come a few ms apart, count once. An underrun
// because the device itself stood still does not grow it: no buffer would have spared that. After
// a stretch without an underrun it shrinks by a smaller step, down to where it started, so the
// delay follows how the machine does now rather than its worst moment. Driven by the caller's
// clock.
class PlayoutBufferSizing {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr unsigned kStartFrames = 4;
    static constexpr unsigned kGrowthFrames = 4;
    static constexpr unsigned kShrinkFrames = 2;
    static constexpr unsigned kMaxFrames = 20;
    static constexpr std::chrono::milliseconds kFrame{10};
    // Underruns this soon after the one before, or after the device was first fed again since,
    // belong to its event; so do those while it was given only audio that came late. The device
    // reads in real time, so once fed it runs dry again no sooner than the smallest buffer
    // lasts, unless it reads what it missed at once, as a device does after standing still.
    static constexpr std::chrono::milliseconds kSameEvent{30};
    // Playout without an underrun for this long shrinks the buffer by a step.
    static constexpr std::chrono::milliseconds kQuietBeforeShrink{1500};

    explicit PlayoutBufferSizing(Clock::time_point start) : quietSince_(start) {}

    // The device asks for audio at `now`; true when it asked for nothing for longer than the
    // buffer held before: it stood still. A request seen late because the feeding thread was kept
    // from running is no standing still: `waitedToRun` is the time that thread has waited to run
    // in all (RunQueueWait), of which the time since the last answer is taken off the gap.
    bool asked(Clock::time_point now, std::chrono::nanoseconds waitedToRun = {});
    // How long the device asked for nothing before its latest request when it stood still; zero
    // when it did not. The one word on device stalls: playout catches up on what came meanwhile.
    std::chrono::nanoseconds stoodStill() const { return stoodStill_; }
    // The device was given what it asked for at `now`; `late` when all of it came after the
    // device had read silence in its place, so that the device is still dry.
    void answered(Clock::time_point now, std::chrono::nanoseconds waitedToRun = {}, bool late = false);
    // The speaker ran dry at `now`; true when the buffer grew.
    bool underrun(Clock::time_point now);
    // Playout goes on at `now`; true when the buffer shrank.
    bool playing(Clock::time_point now);
    unsigned frames() const { return frames_; }

private:
    unsigned frames_ = kStartFrames;
    std::optional<Clock::time_point> lastAnswered_;
    std::chrono::nanoseconds waitedToRunAtAnswer_{};
    // The device asked for nothing for longer than the buffer held before its latest request.
    bool deviceStood_ = false;
    // The latest request after the device stood still: an underrun it caused may be told only
    // after the requests that follow it.
    std::optional<Clock::time_point> lastStood_;
    std::chrono::nanoseconds stoodStill_{};
    std::optional<Clock::time_point> lastUnderrun_;
    // Since the latest underrun: given only audio that came late, or first given audio in time.
    bool lateSinceUnderrun_ = false;
    std::optional<Clock::time_point> fedSinceUnderrun_;
    // The current event's first underrun came after the device stood still.
    bool deviceEvent_ = false;
    Clock::time_point quietSince_;
};

}  // namespace tlv::voice
