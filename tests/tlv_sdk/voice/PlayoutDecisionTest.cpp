// The playout decision on its own: what the next 10 ms are for a given level of waiting audio
// and target delay, and how it looks over a while before it takes a level for an excess.
#include "tlv_sdk/voice/core/PlayoutDecision.h"

#include <gtest/gtest.h>

namespace tlv::voice::test {
namespace {

TEST(PlayoutDecisionTest, ChoosesFromLevelAndTarget) {
    struct Case {
        const char* name;
        PlayoutSituation now;
        PlayoutAction action;
        double atLeast;  // speed
        double atMost;
    };
    auto at = [](bool playing, int levelMs, int lowestMs, int targetMs) {
        PlayoutSituation now;
        now.playing = playing;
        now.levelMs = levelMs;
        now.lowestLevelMs = lowestMs;
        now.targetMs = targetMs;
        now.nextReady = levelMs > 0;
        return now;
    };
    PlayoutSituation missing = at(true, 40, 40, 40);
    missing.nextReady = false;
    PlayoutSituation quiet = at(true, 0, 0, 40);
    quiet.senderQuiet = true;
    PlayoutSituation backlog = at(true, 1040, 40, 40);
    backlog.backlog = true;
    PlayoutSituation caughtUp = at(true, 50, 50, 40);
    caughtUp.backlog = true;
    const Case cases[] = {
        {"nothing yet", at(false, 0, 0, 40), PlayoutAction::Wait, 1, 1},
        {"short of the target to start", at(false, 20, 20, 40), PlayoutAction::Wait, 1, 1},
        {"the target reached", at(false, 40, 40, 40), PlayoutAction::StartOver, 1, 1},
        {"a second waited before the device asked", at(false, 1040, 1040, 40), PlayoutAction::StartOver, 1, 1},
        {"at the target", at(true, 40, 40, 40), PlayoutAction::Play, 1, 1},
        {"a packet's step above", at(true, 50, 40, 40), PlayoutAction::Play, 1, 1},
        {"a packet's step below", at(true, 30, 30, 40), PlayoutAction::Play, 1, 1},
        {"above, but a dip of late", at(true, 240, 40, 40), PlayoutAction::Play, 1, 1},
        {"a little above all along", at(true, 70, 60, 40), PlayoutAction::Faster, 1.05, 1.15},
        {"far above all along", at(true, 540, 500, 40), PlayoutAction::Faster, 1.5, 1.5},
        {"a device stall's backlog", backlog, PlayoutAction::Faster, 1.5, 1.5},
        {"a backlog caught up", caughtUp, PlayoutAction::Play, 1, 1},
        {"lip sync asks for more", at(true, 40, 40, 190), PlayoutAction::Slower, 0.5, 0.5},
        {"a little short", at(true, 20, 20, 40), PlayoutAction::Slower, 0.85, 0.95},
        {"the next packet missing", missing, PlayoutAction::Conceal, 1, 1},
        {"the sender went quiet", quiet, PlayoutAction::Wait, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayoutChoice choice = PlayoutDecision::choose(c.now);
        EXPECT_EQ(choice.action, c.action);
        EXPECT_GE(choice.speed, c.atLeast);
        EXPECT_LE(choice.speed, c.atMost);
    }
}

// An excess is taken for one only once a whole look of 200 ms, and the time since, never dipped
// below it; a device
// stall's backlog is caught up at once, until it is gone.
TEST(PlayoutDecisionTest, LooksOverAWhileBeforeCatchingUp) {
    PlayoutSituation now;
    now.playing = true;
    now.targetMs = 40;
    now.nextReady = true;
    PlayoutDecision decision;
    now.levelMs = 40;
    EXPECT_EQ(decision.next(now).action, PlayoutAction::Play);
    now.levelMs = 240;
    for (int pull = 1; pull < 40; ++pull) {
        ASSERT_EQ(decision.next(now).action, PlayoutAction::Play) << pull;
    }
    for (int pull = 0; pull < 20; ++pull) {
        ASSERT_EQ(decision.next(now).action, PlayoutAction::Faster) << pull;
    }

    PlayoutDecision stalled;
    now.levelMs = 40;
    stalled.next(now);
    stalled.deviceStalled();
    now.levelMs = 1040;
    EXPECT_EQ(stalled.next(now), (PlayoutChoice{PlayoutAction::Faster, PlayoutDecision::kFastest}));
    now.levelMs = 45;
    EXPECT_EQ(stalled.next(now).action, PlayoutAction::Play);
    now.levelMs = 300;
    EXPECT_EQ(stalled.next(now).action, PlayoutAction::Play) << "the backlog was caught up: this is no stall's";
}

}  // namespace
}  // namespace tlv::voice::test
