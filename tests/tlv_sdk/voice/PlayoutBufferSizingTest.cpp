// The playout buffer's size through the device's requests, underruns and quiet playout, on a clock
// the test drives.
#include "tlv_sdk/voice/devices/PlayoutBufferSizing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlv::voice {
namespace {

// Feeds the sizing a script of device events at made-up times, so stretches of many seconds are
// checked without waiting. Each case in the table starts with a fresh sizing, and apply() turns
// its steps into calls in order. After each step both the buffer size and the call's result must
// match the table. A separate test checks the length of a standstill, which the table covers only
// as yes or no.
enum class Event { Underrun, Playing, Asked, Answered };

// Times count from the start of the case, not from the step before, and must not go backwards. The
// trailing fields matter to requests and answers only, so underrun and playing steps leave them at
// their defaults.
struct Step {
    int atMs;
    Event event;
    unsigned frames;     // the size after it
    bool stood = false;  // for a request: the device stood still before it
    // A running total, so only its growth between an answer and the next request counts. From 5 to
    // 985 the thread waited 980 ms of a 1000 ms gap, leaving 20 ms, less than the 40 ms buffer: no
    // standstill. From 5 to 905 it leaves 100 ms, which is one.
    int waitedMs = 0;    // for a request or an answer: how long the feeding thread has waited to run in all
    bool late = false;   // for an answer: all it gave came after the device read silence in its place
};

// The steps share one sizing, so each expected size builds on the steps before it.
struct Case {
    std::string name;
    std::vector<Step> steps;
};

constexpr Event U = Event::Underrun;
constexpr Event P = Event::Playing;
constexpr Event Q = Event::Asked;
constexpr Event A = Event::Answered;
constexpr bool kStood = true;
constexpr bool kLate = true;

// A frame is 10 ms. The size starts at 4 frames, grows by 4 per underrun event up to 20, and
// shrinks by 2 per 1500 ms without underruns: from 20 at 300 ms, eight stretches end at 12300 ms
// with 4. Limits are tried on both sides: an underrun 29 ms after the last joins its event, one 30
// ms after starts another; a gap of 40 ms on a 4-frame buffer is no standstill, 41 ms is. Gaps run
// from the last answer: a request at 402 ms after an answer at 400 ms is on time, though the
// request before came at 10 ms.
const std::vector<Case> kCases = {
    {"playout without underruns keeps the start size", {{0, P, 4}, {60000, P, 4}}},
    {"the underruns of one starved moment grow the buffer once", {{1000, U, 8}, {1002, U, 8}, {1019, U, 8}}},
    {"underruns each within 30 ms of the one before are one event",
     {{1000, U, 8}, {1020, U, 8}, {1045, U, 8}, {1074, U, 8}, {1104, U, 12}}},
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
    {"a request answered late by longer than the buffer, then an underrun: grows",
     {{0, Q, 4}, {0, A, 4}, {10, Q, 4}, {400, A, 4}, {401, U, 8}}},
    {"a device that asks again after asking for nothing for longer than the buffer stood still",
     {{0, Q, 4}, {1, A, 4}, {42, Q, 4, kStood}, {42, A, 4}, {52, Q, 4}}},
    {"a gap as long as the buffer is no standing still", {{0, Q, 4}, {0, A, 4}, {40, Q, 4}, {40, A, 4}, {41, U, 8}}},
    {"standing still is measured against the buffer as it is",
     {{0, U, 8}, {100, Q, 8}, {100, A, 8}, {170, Q, 8}, {170, A, 8}, {260, Q, 8, kStood}}},
    {"a device that stood still runs dry through no fault of the feeding: the buffer stays",
     {{0, Q, 4}, {0, A, 4}, {1000, Q, 4, kStood}, {1001, A, 4}, {1001, U, 4}, {1600, P, 4}}},
    {"the underruns while it reads at once what it missed belong to its standing still",
     {{0, Q, 4}, {0, A, 4}, {1000, Q, 4, kStood}, {1000, A, 4}, {1001, U, 4}, {1002, Q, 4}, {1002, A, 4},
      {1025, U, 4}, {1030, Q, 4}, {1030, A, 4}, {1050, U, 4}, {1070, Q, 4}, {1070, A, 4}, {1200, U, 8}}},
    {"a request seen late because the feeding thread was kept from running is no standing still: grows",
     {{0, Q, 4, false, 5}, {0, A, 4, false, 5}, {1000, Q, 4, false, 985}, {1001, A, 4, false, 985}, {1001, U, 8}}},
    {"waiting to run for part of a gap still leaves the device standing still for the rest",
     {{0, Q, 4, false, 5}, {0, A, 4, false, 5}, {1000, Q, 4, kStood, 905}, {1000, A, 4, false, 905}, {1001, U, 4}}},
    {"an underrun of a device that stood still told only after its next request: the buffer stays",
     {{0, Q, 4}, {0, A, 4}, {1000, Q, 4, kStood}, {1000, A, 4}, {1015, Q, 4}, {1015, A, 4}, {1016, U, 4}}},
    {"an underrun told a while after a device's standing still: grows",
     {{0, Q, 4}, {0, A, 4}, {1000, Q, 4, kStood}, {1000, A, 4}, {1030, Q, 4}, {1030, A, 4}, {1031, U, 8}}},
    {"a starved device given only late audio since its underrun is still dry: one event",
     {{0, Q, 4}, {0, A, 4}, {10, Q, 4}, {400, A, 4}, {401, U, 8}, {402, Q, 8}, {402, A, 8, false, 0, kLate},
      {440, U, 8}}},
    {"underruns within 30 ms of first being fed again belong to the event",
     {{0, Q, 4}, {0, A, 4}, {10, Q, 4}, {400, A, 4}, {401, U, 8}, {402, Q, 8}, {402, A, 8, false, 0, kLate},
      {430, Q, 8}, {430, A, 8}, {436, U, 8}, {500, Q, 8}, {500, A, 8}, {600, U, 12}}},
    {"a device's standing still does not hold the buffer up from shrinking",
     {{0, U, 8}, {1000, Q, 8}, {1000, A, 8}, {1200, Q, 8, kStood}, {1200, A, 8}, {1201, U, 8}, {1500, P, 6}}},
};

bool apply(PlayoutBufferSizing& sizing, const Step& step, PlayoutBufferSizing::Clock::time_point now) {
    const std::chrono::nanoseconds waitedToRun = std::chrono::milliseconds(step.waitedMs);
    switch (step.event) {
    case Event::Underrun:
        return sizing.underrun(now);
    case Event::Playing:
        return sizing.playing(now);
    case Event::Asked:
        return sizing.asked(now, waitedToRun);
    // An answer has no result to pass on, so it counts as "nothing changed"; the caller thereby
    // also expects that an answer leaves the size alone.
    case Event::Answered:
        sizing.answered(now, waitedToRun, step.late);
        return false;
    }
    // Each event returns inside the switch; this covers only a value outside the enum.
    return false;
}

TEST(PlayoutBufferSizing, FollowsRequestsUnderrunsAndQuietPlayout) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        // The clock's epoch serves as time zero; the sizing is handed each later time, so the real
        // clock plays no part.
        const PlayoutBufferSizing::Clock::time_point start{};
        PlayoutBufferSizing sizing(start);
        // The size before the first step, so that an underrun as the first step, going from 4 to
        // 8, is expected to report a change.
        unsigned frames = sizing.frames();
        for (const Step& step : test.steps) {
            const auto now = start + std::chrono::milliseconds(step.atMs);
            const bool told = apply(sizing, step, now);
            EXPECT_EQ(sizing.frames(), step.frames) << "at " << step.atMs << " ms";
            // A request tells whether the device stood still; an underrun or playout, whether the size changed.
            EXPECT_EQ(told, step.event == Event::Asked ? step.stood : step.frames != frames) << "at " << step.atMs << " ms";
            // Taken from the sizing and not from the table, so after a mismatch the next step is
            // compared with the size really in force.
            frames = sizing.frames();
        }
    }
}

// How long the device stood still, for playout to catch up on: the gap less the time the feeding
// thread waited to run; nothing for a request at its pace.
TEST(PlayoutBufferSizing, TellsHowLongTheDeviceStoodStill) {
    using std::chrono::milliseconds;
    const PlayoutBufferSizing::Clock::time_point start{};
    PlayoutBufferSizing sizing(start);
    sizing.asked(start, milliseconds(5));
    EXPECT_EQ(sizing.stoodStill(), milliseconds(0)) << "the first request";
    sizing.answered(start, milliseconds(5));
    sizing.asked(start + milliseconds(1000), milliseconds(405));
    // The gap is 1000 ms and the waiting total grew by 405 - 5 = 400 ms, which leaves 600 ms for
    // the device.
    EXPECT_EQ(sizing.stoodStill(), milliseconds(600));
    sizing.answered(start + milliseconds(1000), milliseconds(405));
    sizing.asked(start + milliseconds(1010), milliseconds(405));
    // The waiting total did not grow, and a gap of 10 ms is well within the buffer; the earlier
    // 600 ms is not carried over to this request.
    EXPECT_EQ(sizing.stoodStill(), milliseconds(0));
}

}  // namespace
}  // namespace tlv::voice
