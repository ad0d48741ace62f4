/*
 * Decides from reported times how many frames playout buffers. Each request goes through asked and
 * then answered; what they note lets underrun tell a stalled device from late feeding and one
 * starved moment from the next. Growth comes from underrun, shrinking from playing.
 */
#include "tlv_sdk/voice/devices/PlayoutBufferSizing.h"

#include <algorithm>

namespace tlv::voice {

bool PlayoutBufferSizing::asked(Clock::time_point now, std::chrono::nanoseconds waitedToRun) {
    // With 4 frames (40 ms), a 60 ms gap in which the thread waited 30 to run counts as 30: no
    // stall.
    const std::chrono::nanoseconds asleep =
        lastAnswered_ ? now - *lastAnswered_ - (waitedToRun - waitedToRunAtAnswer_) : std::chrono::nanoseconds{};
    deviceStood_ = asleep > kFrame * frames_;
    stoodStill_ = deviceStood_ ? asleep : std::chrono::nanoseconds{};
    if (deviceStood_) {
        lastStood_ = now;
    }
    return deviceStood_;
}

void PlayoutBufferSizing::answered(Clock::time_point now, std::chrono::nanoseconds waitedToRun, bool late) {
    lastAnswered_ = now;
    waitedToRunAtAnswer_ = waitedToRun;
    if (late) {
        lateSinceUnderrun_ = true;
    } else if (!fedSinceUnderrun_) {
        fedSinceUnderrun_ = now;
    }
}

bool PlayoutBufferSizing::underrun(Clock::time_point now) {
    const auto soonAfter = [now](const std::optional<Clock::time_point>& then) {
        return then && now - *then < kSameEvent;
    };
    // Until a frame comes in time, late answers keep the event open however long it lasts.
    const bool stillDry = fedSinceUnderrun_ ? soonAfter(fedSinceUnderrun_) : lateSinceUnderrun_;
    const bool sameEvent = lastUnderrun_ && (soonAfter(lastUnderrun_) || stillDry);
    lastUnderrun_ = now;
    lateSinceUnderrun_ = false;
    fedSinceUnderrun_.reset();
    if (!sameEvent) {
        deviceEvent_ = deviceStood_ || soonAfter(lastStood_);
    }
    if (deviceEvent_) {
        return false;
    }
    // A repeated underrun does not grow the buffer, but still puts off shrinking.
    quietSince_ = now;
    if (sameEvent) {
        return false;
    }
    const unsigned grown = std::min(kMaxFrames, frames_ + kGrowthFrames);
    const bool grew = grown != frames_;
    frames_ = grown;
    return grew;
}

bool PlayoutBufferSizing::playing(Clock::time_point now) {
    if (frames_ <= kStartFrames || now - quietSince_ < kQuietBeforeShrink) {
        return false;
    }
    // Above kStartFrames here, so the unsigned subtraction cannot wrap.
    frames_ = std::max(kStartFrames, frames_ - kShrinkFrames);
    quietSince_ = now;
    return true;
}

}  // namespace tlv::voice
