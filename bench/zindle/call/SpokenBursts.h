// A talker of short tone bursts, and where such bursts are heard: every burst is 50 ms of one of
// the talker's pitches, in turn, so that a burst heard tells which one it was within a round of
// them. Heard means its pitch at least kHeardDb and clearly above every other pitch listened
// for, in 10 ms windows every 5 ms (Hann-windowed Goertzel); a run of such windows is one burst
// heard, as long as the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace call_bench {

class SpokenBursts
{
public:
    SpokenBursts(std::vector<double> tonesHz, std::chrono::milliseconds every);

    // The talker's samples from `first` on, into `block` (silence between bursts).
    void fill(std::size_t first, std::vector<std::int16_t> &block) const;
    // Burst `burst`'s first sample, and its pitch's place in tonesHz().
    std::size_t startOf(std::size_t burst) const { return burst * m_every; }
    std::size_t toneOf(std::size_t burst) const { return burst % m_tonesHz.size(); }
    const std::vector<double> &tonesHz() const { return m_tonesHz; }

private:
    const std::vector<double> m_tonesHz;
    const std::size_t m_every;
    std::vector<std::vector<std::int16_t>> m_bursts;
};

// One pitch heard over a run of windows.
struct ToneRun {
    std::size_t tone;        // its place among the pitches listened for
    std::size_t firstSample; // where its first window begins
    double lengthMs;
};

// The runs of each of `tonesHz` in `samples`, in order of their beginnings.
std::vector<ToneRun> toneRuns(const std::vector<std::int16_t> &samples, int rateHz, const std::vector<double> &tonesHz);

} // namespace call_bench
