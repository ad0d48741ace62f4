#include "tlv_sdk/voice/devices/PlayoutBufferSizing.h"

#include <algorithm>

namespace tlv::voice {

bool PlayoutBufferSizing::underrun(Clock::time_point now) {
    quietSince_ = now;
    if (eventStart_ && now - *eventStart_ < kSameEvent) {
        return false;
    }
    eventStart_ = now;
    const unsigned grown = std::min(kMaxFrames, frames_ + kGrowthFrames);
    const bool grew = grown != frames_;
    frames_ = grown;
    return grew;
}

bool PlayoutBufferSizing::playing(Clock::time_point now) {
    if (frames_ <= kStartFrames || now - quietSince_ < kQuietBeforeShrink) {
        return false;
    }
    frames_ = std::max(kStartFrames, frames_ - kShrinkFrames);
    quietSince_ = now;
    return true;
}

}  // namespace tlv::voice
