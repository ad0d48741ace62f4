/*
 * Generates a train of tone bursts by sample position, and finds such bursts again in given
 * samples. The bursts are made once, one per pitch, and filling only looks up where a sample
 * falls, so blocks can be asked for in any order and size. Listening measures each pitch's level
 * in half-overlapping windows, picks the one pitch that stands clear, if there is one, and joins
 * neighbouring windows of the same pitch into runs.
 */
#include "bench/zindle/call/SpokenBursts.h"

#include "bench/zindle/call/TimedSound.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <algorithm>
#include <optional>

namespace call_bench {
namespace {

constexpr double kBurstSeconds = 0.05;
// A burst is said at about -12 dB of full scale; codecs and level control may take some off.
constexpr double kHeardDb = -35;
constexpr double kClearToneDb = 6;

} // namespace

// Needs at least one pitch and a spacing above zero, since both serve as divisors later.
SpokenBursts::SpokenBursts(std::vector<double> tonesHz, std::chrono::milliseconds every)
    : m_tonesHz(std::move(tonesHz)), m_every(std::size_t(every.count()) * kSoundRate / 1000)
{
    for (const double hz : m_tonesHz)
        m_bursts.push_back(tlv::voice::test::sweep(kBurstSeconds, hz, hz, 8000, kSoundRate));
}

// Writes only the samples inside a burst and leaves the others as they came, so the block must
// arrive zeroed to be silent between bursts.
void SpokenBursts::fill(std::size_t first, std::vector<std::int16_t> &block) const
{
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::size_t sample = first + i;
        const std::vector<std::int16_t> &burst = m_bursts[toneOf(sample / m_every)];
        const std::size_t into = sample % m_every;
        if (into < burst.size())
            block[i] = burst[into];
    }
}

std::vector<ToneRun> toneRuns(const std::vector<std::int16_t> &samples, int rateHz, const std::vector<double> &tonesHz)
{
    const std::size_t window = std::size_t(rateHz) / 100;
    const std::size_t hop = window / 2;
    // Windows every hop: those from the start and those half a window in, interleaved.
    std::vector<std::vector<double>> levels;
    const std::vector<std::int16_t> halfIn(samples.begin() + std::ptrdiff_t(std::min(hop, samples.size())), samples.end());
    for (const double hz : tonesHz) {
        const std::vector<double> even = tlv::voice::test::toneLevelsDb(samples, rateHz, hz, window);
        const std::vector<double> odd = tlv::voice::test::toneLevelsDb(halfIn, rateHz, hz, window);
        std::vector<double> all;
        for (std::size_t i = 0; i < even.size(); ++i) {
            // At 48000 Hz a window is 480 samples and a hop 240: entry 3 is the second half-in
            // window and begins at sample 720.
            all.push_back(even[i]);
            if (i < odd.size())
                all.push_back(odd[i]);
        }
        levels.push_back(std::move(all));
    }
    std::vector<ToneRun> runs;
    if (levels.empty())
        return runs;
    const double hopMs = 1000.0 * double(hop) / rateHz;
    std::optional<std::size_t> running;
    for (std::size_t w = 0; w < levels.front().size(); ++w) {
        std::optional<std::size_t> clear;
        for (std::size_t t = 0; t < tonesHz.size(); ++t) {
            const bool aboveOthers = std::all_of(levels.begin(), levels.end(), [&](const std::vector<double> &other) {
                return &other == &levels[t] || levels[t][w] >= other[w] + kClearToneDb;
            });
            if (levels[t][w] >= kHeardDb && aboveOthers)
                clear = t;
        }
        // Three windows in a row make 15 ms. One window without a clear pitch ends the run, and
        // the same pitch after it starts a new one.
        if (clear && running && *clear == *running) {
            runs.back().lengthMs += hopMs;
            continue;
        }
        running = clear;
        if (clear)
            runs.push_back({*clear, w * hop, hopMs});
    }
    return runs;
}

} // namespace call_bench
