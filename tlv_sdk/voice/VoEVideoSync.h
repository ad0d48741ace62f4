#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// How far behind its arrival a channel's audio is played, for lip sync.
class VoEVideoSync : public VoESubInterface {
public:
    static constexpr int kMaxLipSyncDelayMs = 500;

    static VoEVideoSync* GetInterface(VoiceEngine* engine);

    // Audio waiting in the jitter buffer, and in the playout device, in ms.
    virtual int GetDelayEstimate(int channel, int* jitterBufferDelayMs, int* playoutBufferDelayMs) = 0;
    // Holds the channel's audio back this much (0 to kMaxLipSyncDelayMs) beyond what its
    // jitter buffer needs, so that a slower video keeps up with it.
    virtual int SetLipSyncDelay(int channel, int delayMs) = 0;
};

}  // namespace tlv::voice
