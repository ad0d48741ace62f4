#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// How far behind its arrival a channel's audio is played, for lip sync.
class VoEVideoSync : public VoESubInterface {
public:
    static VoEVideoSync* GetInterface(VoiceEngine* engine);

    // Audio waiting in the jitter buffer, and in the playout device, in ms.
    virtual int GetDelayEstimate(int channel, int* jitterBufferDelayMs, int* playoutBufferDelayMs) = 0;
};

}  // namespace tlv::voice
