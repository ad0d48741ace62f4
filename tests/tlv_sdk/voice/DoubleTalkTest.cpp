// The captured signal's processing as the audio device facade sets it up (noise suppression,
// echo control and gain control in their conference modes, high-pass filter), fed 10 ms at a
// time: the far end played out, then the microphone. Without an acoustic path both people
// talking at once must reach the far end whole, as must a steady voice under everyone's talk;
// with one, the echo must stay removed.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/voice/core/AudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tlv::voice::test {
namespace {

constexpr double kSeconds = 10;
constexpr std::size_t kBurstSamples = kRate / 20;  // 50 ms
constexpr std::size_t kBurstEvery = kRate / 2;     // 500 ms
constexpr double kBurstAmplitude = 8000;
constexpr std::size_t kFirstJudged = 6;  // bursts from 3 s on, once the processing has heard the far end

struct Scene {
    Samples nearEnd;
    Samples farEnd;
    double echoGain = 0;  // how loud the far end comes back into the microphone
    int echoDelayMs = 0;
    int reportedDelayMs = 0;
};

// 50 ms tone bursts every 500 ms, eight pitches in turn, starting `offsetMs` after the period.
Samples bursts(double offsetMs, const std::vector<double>& pitches) {
    Samples out(static_cast<std::size_t>(kSeconds * kRate), 0);
    const std::size_t ramp = kRate / 200;
    for (std::size_t k = 0;; ++k) {
        const double start = static_cast<double>(k * kBurstEvery) + offsetMs * kRate / 1000;
        if (start < 0) {
            continue;
        }
        const auto first = static_cast<std::size_t>(start);
        if (first + kBurstSamples > out.size()) {
            break;
        }
        const double hz = pitches[k % pitches.size()];
        for (std::size_t i = 0; i < kBurstSamples; ++i) {
            const std::size_t edge = std::min(i, kBurstSamples - i);
            const double envelope = edge < ramp ? 0.5 - 0.5 * std::cos(M_PI * double(edge) / double(ramp)) : 1.0;
            out[first + i] = static_cast<std::int16_t>(kBurstAmplitude * envelope * std::sin(2 * M_PI * hz * double(i) / kRate));
        }
    }
    return out;
}

const std::vector<double> kNearPitches{400, 600, 800, 1000, 1300, 1700, 2100, 2600};
const std::vector<double> kFarPitches{500, 700, 900, 1150, 1500, 1900, 2300, 2900};

// The microphone signal of the scene, processed.
Samples process(const Scene& scene) {
    AudioProcessor processor;
    EXPECT_TRUE(processor.setNs(true, kNsConference));
    EXPECT_TRUE(processor.setEc(true, kEcConference));
    EXPECT_TRUE(processor.setAgc(true, kAgcAdaptiveAnalog));
    EXPECT_TRUE(processor.setHighPassFilter(true));
    EXPECT_EQ(processor.rateHz(), kRate);
    const auto echoDelay = static_cast<std::size_t>(scene.echoDelayMs) * kRate / 1000;
    Samples out;
    for (std::size_t offset = 0; offset + kFrame <= scene.nearEnd.size(); offset += kFrame) {
        processor.analyzeRender(Samples(scene.farEnd.begin() + static_cast<std::ptrdiff_t>(offset),
                                        scene.farEnd.begin() + static_cast<std::ptrdiff_t>(offset + kFrame)));
        Samples microphone(kFrame);
        for (std::size_t i = 0; i < kFrame; ++i) {
            const std::size_t at = offset + i;
            const double echo = at >= echoDelay ? scene.echoGain * scene.farEnd[at - echoDelay] : 0;
            microphone[i] = static_cast<std::int16_t>(std::clamp(scene.nearEnd[at] + echo, -32768.0, 32767.0));
        }
        unsigned analogLevel = 128;
        processor.processCapture(microphone, scene.reportedDelayMs, analogLevel);
        out.insert(out.end(), microphone.begin(), microphone.end());
    }
    return out;
}

// How many milliseconds of each near-end burst come through no more than 10 dB down.
std::vector<int> heardMs(const Samples& processed) {
    const double threshold = kBurstAmplitude / std::sqrt(2.0) * std::pow(10, -10 / 20.0);
    const std::size_t millisecond = kRate / 1000;
    std::vector<int> heard;
    for (std::size_t k = kFirstJudged; (k + 1) * kBurstEvery <= processed.size(); ++k) {
        const std::size_t start = k * kBurstEvery;
        int count = 0;
        for (std::size_t block = start - 5 * millisecond; block < start + 100 * millisecond; block += millisecond) {
            count += rms(processed, block, block + millisecond) >= threshold ? 1 : 0;
        }
        heard.push_back(count);
    }
    return heard;
}

TEST(DoubleTalk, NearEndBurstsPassWhileFarEndBurstsPlayWithoutAnEchoPath) {
    // The far end's bursts start before, with and after the near end's; the delay the device
    // reports is that of a sound server at low latency.
    for (const int reportedDelayMs : {30, 50}) {
        for (const double farOffsetMs : {-45.0, -30.0, -15.0, 0.0, 15.0}) {
            Scene scene;
            scene.nearEnd = bursts(0, kNearPitches);
            scene.farEnd = bursts(farOffsetMs, kFarPitches);
            scene.reportedDelayMs = reportedDelayMs;
            std::vector<int> heard = heardMs(process(scene));
            std::sort(heard.begin(), heard.end());
            const std::string label = "reported delay " + std::to_string(reportedDelayMs) + " ms, far end at " +
                                      std::to_string(static_cast<int>(farOffsetMs)) + " ms";
            RecordProperty("heard_ms_reported_" + std::to_string(reportedDelayMs) + "_far_" +
                               std::to_string(static_cast<int>(farOffsetMs)),
                           "min " + std::to_string(heard.front()) + " median " +
                                      std::to_string(heard[heard.size() / 2]) + " max " + std::to_string(heard.back()));
            EXPECT_GE(heard.front(), 40) << label << ": a near-end burst was cut";
            // A burst sounds 46 to 49 ms above the mark on its own: more is some of it heard twice.
            EXPECT_LE(heard.back(), 50) << label << ": a near-end burst was stretched";
        }
    }
}

// A talker in a room call where all talk at once: a hum at `humHz` all along and a 50 ms burst
// at `burstHz` every 400 ms, both at 8000 times `gain`, starting `delayMs` late.
Samples humAndBursts(double seconds, double humHz, double burstHz, double gain, int delayMs) {
    Samples out(static_cast<std::size_t>(seconds * kRate), 0);
    const std::size_t every = kRate * 2 / 5;
    const auto delay = static_cast<std::size_t>(delayMs) * kRate / 1000;
    for (std::size_t i = delay; i < out.size(); ++i) {
        const double t = static_cast<double>(i - delay);
        const bool saying = (i - delay) % every < kBurstSamples;
        const double value = std::sin(2 * M_PI * humHz * t / kRate) + (saying ? std::sin(2 * M_PI * burstHz * t / kRate) : 0);
        out[i] = static_cast<std::int16_t>(kBurstAmplitude * gain * value);
    }
    return out;
}

TEST(DoubleTalk, SteadyHumKeepsItsLevelWhileThreeTalkAtOnceWithoutAnEchoPath) {
    // The other two talkers reach the speaker after a mouth-to-ear delay, as loud as said or as
    // their own processing leaves them. Noise suppression takes a steady hum down steadily; a
    // stretch more than 20 dB below its median is a cut.
    struct Case {
        int mouthToEarMs;
        double farGain;
    };
    constexpr double kHumSeconds = 30;
    for (const Case& each : {Case{40, 1.0}, Case{150, 1.0}, Case{150, 0.3}}) {
        Scene scene;
        scene.nearEnd = humAndBursts(kHumSeconds, 600, 900, 1.0, 0);
        const Samples second = humAndBursts(kHumSeconds, 1200, 1500, each.farGain, each.mouthToEarMs);
        const Samples third = humAndBursts(kHumSeconds, 1800, 2100, each.farGain, each.mouthToEarMs);
        scene.farEnd.resize(second.size());
        std::transform(second.begin(), second.end(), third.begin(), scene.farEnd.begin(), [](double a, double b) {
            return static_cast<std::int16_t>(std::clamp(a + b, -32768.0, 32767.0));
        });
        scene.reportedDelayMs = 50;
        const std::vector<double> all = toneLevelsDb(process(scene), kRate, 600, kFrame);
        // From 3 s on, once the processing has heard the far end.
        std::vector<double> hum(all.begin() + 300, all.end());
        std::vector<double> sorted = hum;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        int dropouts = 0;
        for (std::size_t i = 0; i < hum.size(); ++i) {
            dropouts += hum[i] < median - 20 && (i == 0 || hum[i - 1] >= median - 20) ? 1 : 0;
        }
        const std::string late = std::to_string(each.mouthToEarMs);
        const std::string percent = std::to_string(static_cast<int>(each.farGain * 100));
        const std::string label = "far end " + late + " ms late at " + percent + " %";
        RecordProperty("hum_worst_below_median_db_" + late + "_ms_at_" + percent + "_percent",
                       std::to_string(median - sorted.front()));
        EXPECT_GT(median, 20 * std::log10(0.03 * kBurstAmplitude / 32768)) << label << ": the hum was taken away altogether";
        EXPECT_EQ(dropouts, 0) << label << ": the near end's hum dropped out";
    }
}

TEST(DoubleTalk, RealEchoStaysRemoved) {
    for (const int delayMs : {40, 120, 200}) {
        Scene scene;
        scene.nearEnd = silence(kSeconds);
        scene.farEnd = speechLike(kSeconds);
        scene.echoGain = 0.1;  // -20 dB
        scene.echoDelayMs = delayMs;
        scene.reportedDelayMs = delayMs;
        const Samples processed = process(scene);
        Samples echo(processed.size(), 0);
        const auto delay = static_cast<std::size_t>(delayMs) * kRate / 1000;
        for (std::size_t i = delay; i < echo.size(); ++i) {
            echo[i] = static_cast<std::int16_t>(scene.echoGain * scene.farEnd[i - delay]);
        }
        // After the first four seconds, as the echo control settles.
        const std::size_t from = 4 * kRate;
        const double removedDb =
            20 * std::log10(rms(echo, from, echo.size()) / std::max(rms(processed, from, processed.size()), 1.0));
        RecordProperty("removed_db_at_" + std::to_string(delayMs) + "_ms", std::to_string(removedDb));
        EXPECT_GE(removedDb, 20) << "echo at " << delayMs << " ms";
    }
}

}  // namespace
}  // namespace tlv::voice::test
