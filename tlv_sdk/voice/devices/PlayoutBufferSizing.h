#pragma once

#include <chrono>
#include <optional>

namespace tlv::voice {

// How many 10 ms frames playout keeps written ahead of the speaker. It starts small for a short
// delay and grows by a step each time the speaker runs dry, up to a limit; the underruns of one
// starved moment, which come a few ms apart, count once. After a stretch without an underrun it
// shrinks by a smaller step, down to where it started, so the delay follows how the machine does
// now rather than its worst moment. Driven by the caller's clock.
class PlayoutBufferSizing {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr unsigned kStartFrames = 4;
    static constexpr unsigned kGrowthFrames = 4;
    static constexpr unsigned kShrinkFrames = 2;
    static constexpr unsigned kMaxFrames = 20;
    // Underruns this soon after the first of an event belong to it.
    static constexpr std::chrono::milliseconds kSameEvent{20};
    // Playout without an underrun for this long shrinks the buffer by a step.
    static constexpr std::chrono::milliseconds kQuietBeforeShrink{1500};

    explicit PlayoutBufferSizing(Clock::time_point start) : quietSince_(start) {}

    // The speaker ran dry at `now`; true when the buffer grew.
    bool underrun(Clock::time_point now);
    // Playout goes on at `now`; true when the buffer shrank.
    bool playing(Clock::time_point now);
    unsigned frames() const { return frames_; }

private:
    unsigned frames_ = kStartFrames;
    std::optional<Clock::time_point> eventStart_;
    Clock::time_point quietSince_;
};

}  // namespace tlv::voice
