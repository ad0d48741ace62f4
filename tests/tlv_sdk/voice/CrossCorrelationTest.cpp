// The transform-based cross-correlation the speech checks use gives the plain sums at every lag.
#include "tests/tlv_sdk/voice/CrossCorrelation.h"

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

}  // namespace
}  // namespace tlv::voice::test
