/*
 * Picks the action and speed for each 10 ms of playout. The choice itself depends only on the
 * situation passed in; the stateful entry point first adds recent low levels, backlog and previous
 * action to that situation, then remembers the result. Packet arrivals and device stalls update
 * the same state between pulls, and a pull while not playing clears it.
 */
#include "tlv_sdk/voice/core/PlayoutDecision.h"

#include <algorithm>
#include <limits>

namespace tlv::voice {
namespace {

// Excess or shortfall in ms over which the speed reaches its limit.
constexpr double kFullSpeedExcessMs = 100;
constexpr double kFullSpeedShortfallMs = 100;

// Linear up to the limit: 40 ms of excess gives 1.2, 100 ms or more gives 1.5.
PlayoutChoice faster(double excessMs) {
    return {PlayoutAction::Faster,
            std::min(PlayoutDecision::kFastest, 1.0 + (PlayoutDecision::kFastest - 1.0) * excessMs / kFullSpeedExcessMs)};
}

// 50 ms of shortfall gives 0.75, 100 ms or more gives 0.5.
PlayoutChoice slower(double shortfallMs) {
    return {PlayoutAction::Slower, std::max(PlayoutDecision::kSlowest,
                                            1.0 - (1.0 - PlayoutDecision::kSlowest) * shortfallMs / kFullSpeedShortfallMs)};
}

}  // namespace

PlayoutChoice PlayoutDecision::choose(const PlayoutSituation& now) {
    if (!now.playing) {
        return now.levelMs > 0 && now.levelMs >= now.targetMs ? PlayoutChoice{PlayoutAction::StartOver}
                                                              : PlayoutChoice{PlayoutAction::Wait};
    }
    const bool quiet = now.madeUpInRow >= kMadeUpBeforeQuiet;
    if (quiet && now.pauseAhead) {
        return {PlayoutAction::Wait};
    }
    // Silence replaces concealment only while no packet is held; with a later one waiting, the gap
    // is a known loss and is made up even past the fifth.
    if (!now.nextReady) {
        return quiet && now.nothingHeld ? PlayoutChoice{PlayoutAction::Hold} : PlayoutChoice{whenMissing(now.nothingHeld)};
    }
    const int excessMs = now.levelMs - now.targetMs;
    if (now.backlog && excessMs > kToleranceMs) {
        return {PlayoutAction::Faster, kFastest};
    }
    const int lowestExcessMs = std::min(now.lowestLevelMs, now.levelMs) - now.targetMs;
    // Speeding up starts above 10 ms of excess and, once running, lasts until 5 ms or less, so the
    // action does not flicker around one threshold.
    if (lowestExcessMs > (now.previous == PlayoutAction::Faster ? kToleranceMs / 2 : kToleranceMs)) {
        return faster(lowestExcessMs);
    }
    // A dip before audio that came late and now waits above the target is no shortfall either.
    const int shortfallMs = now.targetMs - now.lowestBeforeArrivalMs;
    // Before any arrival has shown a low level, that level is the largest int, which makes the
    // shortfall hugely negative and rules out stretching.
    if (shortfallMs > (now.previous == PlayoutAction::Slower ? kToleranceMs / 2 : kToleranceMs) &&
        excessMs <= kToleranceMs) {
        return slower(shortfallMs);
    }
    return {PlayoutAction::Play};
}

PlayoutAction PlayoutDecision::whenMissing(bool nothingHeld) {
    return nothingHeld ? PlayoutAction::ConcealLate : PlayoutAction::Conceal;
}

double PlayoutDecision::speedWhileFilling(double chosenSpeed, bool nextDue) {
    return nextDue ? chosenSpeed : 1.0;
}

bool PlayoutDecision::dropsDecoded(PlayoutAction action, bool pause, int levelAfterMs, int targetMs) {
    return action == PlayoutAction::Faster && pause && levelAfterMs >= targetMs;
}

void PlayoutDecision::arrived(int lostMs) {
    // With no pull since the last arrival, as in a burst, the earlier value stands, and the lost
    // time is not added to the largest int. A low of 40 ms with 20 ms lost counts as 60.
    if (lowestSinceArrival_ != kNone) {
        lowestBeforeArrival_ = lowestSinceArrival_ + lostMs;
    }
    lowestSinceArrival_ = kNone;
}

PlayoutChoice PlayoutDecision::next(PlayoutSituation now) {
    if (!now.playing) {
        reset();
    } else if (pullsInLook_++ == 0) {
        lowestInLook_ = now.levelMs;
    }
    lowestInLook_ = std::min(lowestInLook_, now.levelMs);
    // Covers the finished look plus the current one, 21 to 40 pulls. The finished look counts as 0
    // until 20 pulls have played, so excess alone cannot speed up playout before the 21st.
    now.lowestLevelMs = std::min(lowestOfLastLook_, lowestInLook_);
    if (now.playing) {
        lowestSinceArrival_ = std::min(lowestSinceArrival_, now.levelMs);
    }
    now.lowestBeforeArrivalMs = lowestBeforeArrival_;
    if (pullsInLook_ == kPullsPerLook) {
        lowestOfLastLook_ = lowestInLook_;
        pullsInLook_ = 0;
    }
    // Once the excess is down to 10 ms the backlog is over, and only another stall brings it back.
    backlog_ = backlog_ && now.levelMs - now.targetMs > kToleranceMs;
    now.backlog = backlog_;
    now.previous = previous_;
    const PlayoutChoice choice = choose(now);
    previous_ = choice.action;
    return choice;
}

void PlayoutDecision::reset() {
    pullsInLook_ = 0;
    lowestInLook_ = 0;
    // No dip seen yet: no excess is taken for one before a whole look shows it.
    lowestOfLastLook_ = 0;
    // Nor a shortfall before an arrival shows one.
    lowestSinceArrival_ = lowestBeforeArrival_ = kNone;
    backlog_ = false;
    previous_ = PlayoutAction::Wait;
}

}  // namespace tlv::voice
