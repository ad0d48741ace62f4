// The playout decision on its own: what the next 10 ms are for a given level of waiting audio
// and target delay, and how it looks over a while before it takes a level for an excess.
#include "tlv_sdk/voice/core/PlayoutDecision.h"

#include <gtest/gtest.h>

namespace tlv::voice::test {
namespace {

PlayoutSituation playingTo(int targetMs) {
    PlayoutSituation now;
    now.playing = true;
    now.targetMs = targetMs;
    now.nextReady = true;
    return now;
}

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
        now.lowestBeforeArrivalMs = lowestMs;
        now.targetMs = targetMs;
        now.nextReady = levelMs > 0;
        return now;
    };
    PlayoutSituation missing = at(true, 40, 40, 40);
    missing.nextReady = false;
    PlayoutSituation late = at(true, 0, 0, 40);
    late.nothingHeld = true;
    late.madeUpInRow = PlayoutDecision::kMadeUpBeforeQuiet - 1;
    PlayoutSituation quiet = late;
    quiet.madeUpInRow = PlayoutDecision::kMadeUpBeforeQuiet;
    PlayoutSituation spikeOver = at(true, 500, 0, 40);
    spikeOver.madeUpInRow = PlayoutDecision::kMadeUpBeforeQuiet + 40;
    PlayoutSituation resumed = at(true, 20, 0, 40);
    resumed.nextReady = false;
    resumed.pauseAhead = true;
    resumed.madeUpInRow = PlayoutDecision::kMadeUpBeforeQuiet;
    PlayoutSituation shortPause = resumed;
    shortPause.madeUpInRow = 1;
    PlayoutSituation backlog = at(true, 1040, 40, 40);
    backlog.backlog = true;
    PlayoutSituation caughtUp = at(true, 50, 50, 40);
    caughtUp.backlog = true;
    PlayoutSituation goingFaster = at(true, 48, 48, 40);
    goingFaster.previous = PlayoutAction::Faster;
    PlayoutSituation goingSlower = at(true, 32, 32, 40);
    goingSlower.previous = PlayoutAction::Slower;
    PlayoutSituation shortNow = at(true, 10, 10, 40);
    shortNow.lowestBeforeArrivalMs = 30;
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
        {"within a step of the target", at(true, 45, 35, 40), PlayoutAction::Play, 1, 1},
        {"catching up goes on to the target", goingFaster, PlayoutAction::Faster, 1.01, 1.05},
        {"stretching goes on to the target", goingSlower, PlayoutAction::Slower, 0.95, 0.99},
        {"short before an arrival that is not here yet", shortNow, PlayoutAction::Play, 1, 1},
        {"the next packet lost: one after it is here", missing, PlayoutAction::Conceal, 1, 1},
        {"the next packet late: none after it is here", late, PlayoutAction::ConcealLate, 1, 1},
        {"late for a while: silence in its place", quiet, PlayoutAction::Hold, 1, 1},
        {"the late audio came, no dip looked at yet", spikeOver, PlayoutAction::Play, 1, 1},
        {"the sender came back after going quiet", resumed, PlayoutAction::Wait, 1, 1},
        {"the sender paused a moment", shortPause, PlayoutAction::Conceal, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayoutChoice choice = PlayoutDecision::choose(c.now);
        EXPECT_EQ(choice.action, c.action);
        EXPECT_GE(choice.speed, c.atLeast);
        EXPECT_LE(choice.speed, c.atMost);
    }
}

// Within a pull, as the frame is filled 20 ms at a time: what is missing, what time-scaled audio
// does with nothing more to go in, and which decoded packets go unplayed.
TEST(PlayoutDecisionTest, FillingAFrame) {
    EXPECT_EQ(PlayoutDecision::whenMissing(true), PlayoutAction::ConcealLate);
    EXPECT_EQ(PlayoutDecision::whenMissing(false), PlayoutAction::Conceal);
    EXPECT_EQ(PlayoutDecision::speedWhileFilling(1.5, true), 1.5);
    EXPECT_EQ(PlayoutDecision::speedWhileFilling(1.5, false), 1.0) << "played out before anything is made up";
    EXPECT_EQ(PlayoutDecision::speedWhileFilling(0.5, false), 1.0);
    struct Case {
        const char* name;
        PlayoutAction action;
        bool pause;
        int levelAfterMs;
        bool drops;
    };
    const Case cases[] = {
        {"a pause while catching up", PlayoutAction::Faster, true, 60, true},
        {"a pause catching up to below the target", PlayoutAction::Faster, true, 30, false},
        {"a word while catching up", PlayoutAction::Faster, false, 200, false},
        {"a pause at the target", PlayoutAction::Play, true, 200, false},
        {"a pause while stretching", PlayoutAction::Slower, true, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlayoutDecision::dropsDecoded(c.action, c.pause, c.levelAfterMs, 40), c.drops);
    }
}

// An excess is taken for one only once a whole look of 200 ms, and the time since, never dipped
// below it; a device stall's backlog is caught up at once, until it is gone.
TEST(PlayoutDecisionTest, LooksOverAWhileBeforeCatchingUp) {
    PlayoutSituation now = playingTo(40);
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

// 20 ms packets coming as they play dip the level by a packet before each arrival, and a lost
// one by a packet more until the packet after it shows it lost: the level is where it should
// be, and plays on untouched. A shortfall an arrival shows is stretched.
TEST(PlayoutDecisionTest, ADipBeforeALossIsKnownOfIsNoShortfall) {
    PlayoutSituation now = playingTo(40);
    PlayoutDecision decision;
    auto pullTwice = [&](int levelMs) {
        for (const int pulledMs : {0, 10}) {
            now.levelMs = levelMs - pulledMs;
            ASSERT_EQ(decision.next(now).action, PlayoutAction::Play) << now.levelMs;
        }
    };
    for (int packet = 0; packet < 30; ++packet) {
        decision.arrived(0);
        pullTwice(40);
        if (packet % 10 == 9) {
            pullTwice(20);
            decision.arrived(20);
            pullTwice(40);
        }
    }
    pullTwice(30);
    decision.arrived(0);
    EXPECT_EQ(decision.next(now).action, PlayoutAction::Slower) << "short with no loss to tell of";
}

}  // namespace
}  // namespace tlv::voice::test
