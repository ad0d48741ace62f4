/*
 * Turns the sightings of numbered camera pictures and the bursts of marked speech into delays,
 * sound-to-picture skew and shares, and reports them as benchmark counters. Pictures and bursts
 * meet in one map, from picture number to the time it was shown, which gives both the video delays
 * and the skew. The lists are reduced to percentiles only when reported; an empty one gives NaN.
 */
#include "bench/zindle/call/CallFigures.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace call_bench {
namespace {

double millis(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

CallFigures figuresOf(const std::vector<Sighting> &shown, Clock::time_point cameraStart, const MarkedSpeech &speech)
{
    const auto due = [&](std::uint32_t counter) { return cameraStart + counter * kFrameInterval; };
    // Ordered by picture number for the lower_bound below; emplace keeps the first sighting of a
    // picture listed more than once.
    std::map<std::uint32_t, Clock::time_point> shownAt;
    for (const Sighting &sighting : shown) {
        if (due(sighting.counter) >= speech.measuredFrom() && due(sighting.counter) < speech.measuredUntil())
            shownAt.emplace(sighting.counter, sighting.at);
    }
    CallFigures figures;
    for (const auto &[counter, at] : shownAt)
        figures.videoMs.push_back(millis(at - due(counter)));
    const auto dueCount = (speech.measuredUntil() - std::max(cameraStart, speech.measuredFrom())) / kFrameInterval;
    figures.shown = dueCount > 0 ? double(shownAt.size()) / double(dueCount) : 0;

    const std::vector<MarkedSpeech::Burst> bursts = speech.bursts();
    std::size_t marksShown = 0;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        const MarkedSpeech::Burst &burst = bursts[i];
        // A negative time means not heard: the burst gives no delay or skew but still counts in
        // the divisor of `heard`.
        if (burst.heardAfterMs < 0)
            continue;
        figures.audioMs.push_back(burst.heardAfterMs);
        // The marked moment is on screen with the first picture shown that was due at or after
        // it, before the next mark.
        const auto picture = shownAt.lower_bound(burst.picture);
        // With marks at pictures 100 and 130, a first shown picture of 102 gives a skew, timed
        // from when 100 was due, but no exact hit; 130 or later gives none.
        if (picture != shownAt.end() && (i + 1 == bursts.size() || picture->first < bursts[i + 1].picture)) {
            figures.skewMs.push_back(burst.heardAfterMs - millis(picture->second - due(burst.picture)));
            marksShown += picture->first == burst.picture ? 1 : 0;
        }
    }
    figures.marksShown = figures.skewMs.empty() ? 0 : double(marksShown) / double(figures.skewMs.size());
    figures.heard = bursts.empty() ? 0 : double(figures.audioMs.size()) / double(bursts.size());
    return figures;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    // Nearest rank, counted from 1: of 10 values, share 0.95 gives rank 10 and 0.5 gives rank 5.
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void report(benchmark::State &state, const CallFigures &figures)
{
    state.counters["video_p50_ms"] = percentile(figures.videoMs, 0.5);
    state.counters["video_p95_ms"] = percentile(figures.videoMs, 0.95);
    state.counters["audio_p50_ms"] = percentile(figures.audioMs, 0.5);
    state.counters["audio_p95_ms"] = percentile(figures.audioMs, 0.95);
    state.counters["skew_p5_ms"] = percentile(figures.skewMs, 0.05);
    state.counters["skew_p50_ms"] = percentile(figures.skewMs, 0.5);
    state.counters["skew_p95_ms"] = percentile(figures.skewMs, 0.95);
    state.counters["shown"] = figures.shown;
    state.counters["heard"] = figures.heard;
    state.counters["marks_shown"] = figures.marksShown;
}

} // namespace call_bench
