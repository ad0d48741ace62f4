#include "tlv_sdk/voice/core/PlayoutDecision.h"

#include <algorithm>
#include <limits>

namespace tlv::voice {
namespace {

// Excess or shortfall in ms over which the speed reaches its limit.
constexpr double kFullSpeedExcessMs = 100;
constexpr double kFullSpeedShortfallMs = 100;

PlayoutChoice faster(double excessMs) {
    return {PlayoutAction::Faster,
            std::min(PlayoutDecision::kFastest, 1.0 + (PlayoutDecision::kFastest - 1.0) * excessMs / kFullSpeedExcessMs)};
}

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
    if (!now.nextReady) {
        return now.senderQuiet ? PlayoutChoice{PlayoutAction::Wait} : PlayoutChoice{PlayoutAction::Conceal};
    }
    const int excessMs = now.levelMs - now.targetMs;
    if (now.backlog && excessMs > kToleranceMs) {
        return {PlayoutAction::Faster, kFastest};
    }
    const int lowestExcessMs = std::min(now.lowestLevelMs, now.levelMs) - now.targetMs;
    if (lowestExcessMs > kToleranceMs) {
        return faster(lowestExcessMs);
    }
    if (-excessMs > kToleranceMs) {
        return slower(-excessMs);
    }
    return {PlayoutAction::Play};
}

PlayoutChoice PlayoutDecision::next(PlayoutSituation now) {
    if (!now.playing) {
        reset();
    } else if (pullsInLook_++ == 0) {
        lowestInLook_ = now.levelMs;
    }
    lowestInLook_ = std::min(lowestInLook_, now.levelMs);
    now.lowestLevelMs = std::min(lowestOfLastLook_, lowestInLook_);
    if (pullsInLook_ == kPullsPerLook) {
        lowestOfLastLook_ = lowestInLook_;
        pullsInLook_ = 0;
    }
    backlog_ = backlog_ && now.levelMs - now.targetMs > kToleranceMs;
    now.backlog = backlog_;
    return choose(now);
}

void PlayoutDecision::reset() {
    pullsInLook_ = 0;
    lowestInLook_ = 0;
    // No dip seen yet: no excess is taken for one before a whole look shows it.
    lowestOfLastLook_ = 0;
    backlog_ = false;
}

}  // namespace tlv::voice
