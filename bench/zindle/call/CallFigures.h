// What one measured stretch of a call comes to: each picture's latency from due at the camera to
// shown, each burst's latency from said to played, and their difference for each mark.
#pragma once

#include "bench/zindle/call/MarkedSpeech.h"
#include "bench/zindle/call/SyntheticMarks.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace call_bench {

struct CallFigures {
    // Pictures due in the measured stretch and shown: shown minus due, ms.
    std::vector<double> videoMs;
    // Bursts played: played minus said, ms.
    std::vector<double> audioMs;
    // Marks whose burst was played: the burst's latency minus the time from the mark until the
    // first picture due at or after it was shown (before the next mark), ms; positive: the sound
    // comes after the picture.
    std::vector<double> skewMs;
    // Shares of the pictures due that were shown, and of the bursts said that were played.
    double shown = 0;
    double heard = 0;
    // Share of the marks in `skewMs` whose own picture was shown: the others were timed by a later
    // picture, so their skew holds the gap to it (a picture not sent or dropped), not a delay.
    double marksShown = 0;

    bool complete() const { return !videoMs.empty() && !skewMs.empty(); }
};

CallFigures figuresOf(const std::vector<Sighting> &shown, Clock::time_point cameraStart, const MarkedSpeech &speech);

// The value below which `share` of the values lie (the nearest rank).
double percentile(std::vector<double> values, double share);

// Counters "video_p50_ms", "video_p95_ms", "audio_p50_ms", "audio_p95_ms", "skew_p5_ms",
// "skew_p50_ms", "skew_p95_ms", "shown", "heard" and "marks_shown".
void report(benchmark::State &state, const CallFigures &figures);

} // namespace call_bench
