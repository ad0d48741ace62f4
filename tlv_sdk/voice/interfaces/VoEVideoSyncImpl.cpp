/*
 * Gives the delays needed to align video with a channel's audio, and sets an extra audio delay.
 * The jitter buffer delay belongs to the channel, the playout delay to the core.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoEVideoSyncImpl::GetDelayEstimate(int id, int* jitterBufferDelayMs, int* playoutBufferDelayMs) {
    return withChannel(id, [&](Channel& channel) {
        // Both pointers are checked before either is written, so a failed call leaves the caller's
        // values untouched.
        if (jitterBufferDelayMs == nullptr || playoutBufferDelayMs == nullptr) {
            return core_.fail(error::kInvalidArgument, "GetDelayEstimate without places for the delays");
        }
        *jitterBufferDelayMs = channel.jitterBufferDelayMs();
        *playoutBufferDelayMs = core_.playoutDelayMs();
        return 0;
    });
}

int VoEVideoSyncImpl::SetLipSyncDelay(int id, int delayMs) {
    return withChannel(id, [&](Channel& channel) {
        // Both 0 and kMaxLipSyncDelayMs are accepted.
        if (delayMs < 0 || delayMs > kMaxLipSyncDelayMs) {
            return core_.fail(error::kInvalidArgument, "lip sync delay out of range");
        }
        channel.setLipSyncDelayMs(delayMs);
        return 0;
    });
}

}  // namespace tlv::voice
