// The two ends of a call's sound as the engines' external audio, 10 ms a tick in real time on a
// thread of its own: the speaker's engine is told silence with a short tone burst at the moment
// each marked picture of its camera is due, the listener's engine is told silence, and what the
// listener's engine plays is kept (the other way round is played and dropped, as a call plays
// both). Each block is handed in once said and the played ones are taken half a tick later, as
// a microphone and a speaker on clocks of their own would; time is counted in samples from the
// first tick, so a burst's latency runs from where it was said to where it was first heard, on
// one 48 kHz clock; no sound device's buffers are in between.
#pragma once

#include "bench/zindle/call/SyntheticMarks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace call_bench {

class MarkedSpeech
{
public:
    // One marked picture: its counter, and how long after it was said its burst was first
    // played (negative when it never was).
    struct Burst {
        std::uint32_t picture;
        double heardAfterMs;
    };

    MarkedSpeech(TLVPlatformHandle speaker, TLVPlatformHandle listener);
    ~MarkedSpeech();
    MarkedSpeech(const MarkedSpeech &) = delete;
    MarkedSpeech &operator=(const MarkedSpeech &) = delete;

    // Talks for `warmUp` without bursts, then for `measured` marks every `markEvery`-th picture,
    // the camera's start asked of `cameraStart` once the warm-up is over.
    void start(std::function<std::optional<Clock::time_point>()> cameraStart, Clock::duration warmUp,
               Clock::duration measured, int markEvery);
    bool finished() const { return m_finished; }
    // Once finished: the marks, and the moments the measured part began and ended.
    std::vector<Burst> bursts() const;
    Clock::time_point measuredFrom() const { return m_measuredFrom; }
    Clock::time_point measuredUntil() const { return m_measuredUntil; }

private:
    void talk(std::function<std::optional<Clock::time_point>()> cameraStart, Clock::duration warmUp,
              Clock::duration measured, int markEvery);

    const TLVPlatformHandle m_speaker;
    const TLVPlatformHandle m_listener;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    // Written by the thread before `m_finished`.
    std::vector<std::pair<std::uint32_t, std::size_t>> m_said; // picture, first sample of its burst
    std::vector<std::int16_t> m_played;
    Clock::time_point m_measuredFrom;
    Clock::time_point m_measuredUntil;
};

} // namespace call_bench
