// Sound into a sink and out of a source of a sound server, in real time on threads of their own,
// each sample placed on the steady clock: for every 10 ms block the server's own account of the
// stream's latency says when its last sample came out of the sink (played) or went into the
// source (recorded), so a gap in the stream moves no later sample's time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace call_bench {

using SoundClock = std::chrono::steady_clock;

// Where each block of a stream ended on the steady clock.
class SampleTimes
{
public:
    void add(std::size_t endSample, SoundClock::time_point endAt);
    // When sample `sample` was played or recorded; none before the first block or after the last.
    std::optional<SoundClock::time_point> at(std::size_t sample) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::size_t, SoundClock::time_point>> m_ends;
};

constexpr int kSoundRate = 48000;
constexpr std::size_t kSoundBlock = kSoundRate / 100;

// Plays what `fill` gives, 10 ms a block from sample `first` on, into `sink` of `server`, the
// stream asking for `latency` of buffering.
class RealTimeFeed
{
public:
    using Fill = std::function<void(std::size_t first, std::vector<std::int16_t> &block)>;

    RealTimeFeed(std::string server, std::string sink, std::chrono::milliseconds latency, Fill fill);
    ~RealTimeFeed();
    RealTimeFeed(const RealTimeFeed &) = delete;
    RealTimeFeed &operator=(const RealTimeFeed &) = delete;

    // Empty once the stream was made and the thread plays into it; otherwise why not.
    std::string start();
    const SampleTimes &playedAt() const { return m_times; }

private:
    void play(void *stream);

    const std::string m_server;
    const std::string m_sink;
    const std::chrono::milliseconds m_latency;
    const Fill m_fill;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    SampleTimes m_times;
};

// Records `source` of `server` from start() to stop().
class TimedRecording
{
public:
    TimedRecording(std::string server, std::string source);
    ~TimedRecording();
    TimedRecording(const TimedRecording &) = delete;
    TimedRecording &operator=(const TimedRecording &) = delete;

    // Empty once the stream was made and the thread reads from it; otherwise why not.
    std::string start();
    void stop();
    // Once stopped: the samples and when each was recorded.
    const std::vector<std::int16_t> &samples() const { return m_samples; }
    const SampleTimes &recordedAt() const { return m_times; }

private:
    void record(void *stream);

    const std::string m_server;
    const std::string m_source;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::int16_t> m_samples;
    SampleTimes m_times;
};

} // namespace call_bench
