// The transform-based cross-correlation the speech checks use gives the plain sums at every lag,
// and the check of what was heard follows a delay that changes while the speech plays.
#include "tests/tlv_sdk/voice/CrossCorrelation.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tlv::voice::test {
namespace {

TEST(CrossCorrelationTest, EveryLagHoldsTheSumOfTheOverlappingProducts) {
    struct Case {
        std::size_t inputLength;
        std::size_t outputLength;
        std::size_t maxLag;
    };
    // Lengths off powers of two; lags reaching past the output's end, where nothing overlaps.
    const Case cases[] = {{1, 1, 0}, {7, 13, 12}, {1000, 1500, 1600}, {100, 10, 200}, {48000, 24000, 30000}};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const Case& lengths : cases) {
        std::vector<std::int16_t> input(lengths.inputLength);
        std::vector<std::int16_t> output(lengths.outputLength);
        for (auto* signal : {&input, &output}) {
            for (std::int16_t& value : *signal) {
                value = static_cast<std::int16_t>(sample(random));
            }
        }
        const std::vector<double> sums = crossCorrelation(input, output, lengths.maxLag);
        ASSERT_EQ(sums.size(), lengths.maxLag + 1);
        for (std::size_t lag = 0; lag <= lengths.maxLag; lag += 1 + lag / 7) {
            double expected = 0;
            for (std::size_t i = 0; i < input.size() && i + lag < output.size(); ++i) {
                expected += static_cast<double>(input[i]) * output[i + lag];
            }
            // Full-scale noise sums to about 1e11; the transform's rounding stays far below a product.
            EXPECT_NEAR(sums[lag], expected, 1e3) << lengths.inputLength << "/" << lengths.outputLength << " at " << lag;
        }
    }
}

// What a jitter buffer plays of `speech` on a loaded machine: late at first, then a stretch of
// silence while it waits for audio that came late, then an excess it drops 20 ms at a time.
Samples playedWithChangingDelay(const Samples& speech) {
    const auto piece = [&](double from, double to) {
        return Samples(speech.begin() + static_cast<std::ptrdiff_t>(from * kRate),
                       speech.begin() + static_cast<std::ptrdiff_t>(to * kRate));
    };
    Samples played = silence(0.5);
    for (const Samples& part : {piece(0, 0.6), silence(0.12), piece(0.6, 1.0), piece(1.02, 1.4), piece(1.42, 1.8),
                                silence(0.06), piece(1.8, 2.0), silence(1.0)}) {
        played.insert(played.end(), part.begin(), part.end());
    }
    return played;
}

TEST(SegmentedCorrelationTest, FindsTheSpeechAcrossChangesOfDelayButNotAnotherSignal) {
    const Samples speech = speechLike(2.0);
    const Samples other = sweep(2.0, 300, 1200);
    Samples delayed = silence(0.5);
    delayed.insert(delayed.end(), speech.begin(), speech.end());
    struct Case {
        const char* name;
        Samples played;
        bool heard;
    };
    const Case cases[] = {
        {"delayed", delayed, true},
        {"delay changing", playedWithChangingDelay(speech), true},
        {"another signal", playedWithChangingDelay(other), false},
        {"silence", silence(3.0), false},
    };
    for (const Case& each : cases) {
        const double correlation = segmentedCorrelation(speech, each.played, kRate, kRate / 4);
        EXPECT_EQ(correlation > 0.5, each.heard) << each.name << ": " << correlation;
    }
}

}  // namespace
}  // namespace tlv::voice::test
