/*
 * Checks the grades that the static classify functions give to a set of uplink or downlink
 * samples, where 0 means no problem. No monitor object, thread or clock is involved. One table
 * drives both directions: a row fills one of its two lists, and the empty uplink list selects the
 * downlink function.
 */
#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::media {
namespace {

using Up = AudioNetworkMonitor::AudioUplinkStats;
using Down = AudioNetworkMonitor::AudioDownlinkStats;

// The two-sample row is graded 0 in spite of a round trip of 9000, while three samples of 1500 are
// graded 1: two samples are too few for a verdict.
TEST(AudioNetworkMonitor, ClassificationOfTheSampleSets) {
    const struct {
        const char* name;
        std::vector<Up> uplink;
        std::vector<Down> downlink;
        int classification;  // of the one list given
    } cases[] = {
        {"rtt 1500 x3, no loss", {{0, 0, 1500, 0}, {0, 0, 1500, 0}, {0, 0, 1500, 0}}, {}, 1},
        {"two samples", {{0, 0, 9000, 90}, {0, 0, 1, 0}}, {}, 0},
        {"loss 10 x3, jitter 80 x3", {}, {{0, 0, 10, 80}, {0, 0, 10, 80}, {0, 0, 10, 80}}, 1},
        {"loss 0 20 40, jitter 0 100 200", {}, {{0, 0, 0, 0}, {0, 0, 20, 100}, {0, 0, 40, 200}}, 2},
        {"loss 0 20 40, jitter 0 x3", {}, {{0, 0, 0, 0}, {0, 0, 20, 0}, {0, 0, 40, 0}}, 1},
        {"good", {}, {{0, 0, 1, 10}, {0, 0, 0, 20}, {0, 0, 2, 15}}, 0},
    };
    for (const auto& c : cases) {
        const int classification = c.uplink.empty()
                                       ? Down::classify({c.downlink.begin(), c.downlink.end()})
                                       : Up::classify({c.uplink.begin(), c.uplink.end()});
        EXPECT_EQ(classification, c.classification) << c.name;
    }
}

// The other two samples are all zeros, so the single negative loss decides the grade.
TEST(AudioNetworkMonitor, NegativeMeasuresCountAsLargeUnsignedValues) {
    // A loss of -1 reads as 4294967295 %: far above every limit.
    EXPECT_EQ(Down::classify({{0, 0, -1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), 1);
}

}  // namespace
}  // namespace tlv::media
