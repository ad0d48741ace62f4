// The playout buffer's size through underruns and quiet playout, on a clock the test drives.
#include "tlv_sdk/voice/devices/PlayoutBufferSizing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlv::voice {
namespace {

enum class Event { Underrun, Playing };

struct Step {
    int atMs;
    Event event;
    unsigned frames;  // the size after it
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

constexpr Event U = Event::Underrun;
constexpr Event P = Event::Playing;

const std::vector<Case> kCases = {
    {"playout without underruns keeps the start size", {{0, P, 4}, {60000, P, 4}}},
    {"the underruns of one starved moment grow the buffer once", {{1000, U, 8}, {1002, U, 8}, {1019, U, 8}}},
    {"an underrun past that moment is another event", {{1000, U, 8}, {1003, U, 8}, {1020, U, 12}}},
    {"each event grows by a step, up to the limit",
     {{1000, U, 8}, {1100, U, 12}, {1200, U, 16}, {1300, U, 20}, {1400, U, 20}}},
    {"quiet playout shrinks by a step each stretch, down to the start",
     {{0, U, 8}, {1499, P, 8}, {1500, P, 6}, {2999, P, 6}, {3000, P, 4}, {20000, P, 4}}},
    {"the quiet stretch starts at the event's last underrun", {{0, U, 8}, {3, U, 8}, {1502, P, 8}, {1503, P, 6}}},
    {"an underrun starts the quiet stretch anew",
     {{0, U, 8}, {1400, P, 8}, {1450, U, 12}, {2900, P, 12}, {2950, P, 10}}},
    {"from the limit back to the start in eight stretches",
     {{0, U, 8}, {100, U, 12}, {200, U, 16}, {300, U, 20}, {1800, P, 18}, {3300, P, 16}, {4800, P, 14},
      {6300, P, 12}, {7800, P, 10}, {9300, P, 8}, {10800, P, 6}, {12300, P, 4}, {13800, P, 4}}},
};

TEST(PlayoutBufferSizing, FollowsUnderrunsAndQuietPlayout) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        const PlayoutBufferSizing::Clock::time_point start{};
        PlayoutBufferSizing sizing(start);
        unsigned frames = sizing.frames();
        for (const Step& step : test.steps) {
            const auto now = start + std::chrono::milliseconds(step.atMs);
            const bool changed = step.event == Event::Underrun ? sizing.underrun(now) : sizing.playing(now);
            EXPECT_EQ(sizing.frames(), step.frames) << "at " << step.atMs << " ms";
            EXPECT_EQ(changed, step.frames != frames) << "at " << step.atMs << " ms";
            frames = sizing.frames();
        }
    }
}

}  // namespace
}  // namespace tlv::voice
