#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// Device volumes (0..255) and speech levels (0..9).
class VoEVolumeControl : public VoESubInterface {
public:
    static VoEVolumeControl* GetInterface(VoiceEngine* engine);

    virtual int SetSpeakerVolume(unsigned int volume) = 0;
    virtual int GetSpeakerVolume(unsigned int& volume) = 0;
    virtual int SetMicVolume(unsigned int volume) = 0;
    virtual int GetMicVolume(unsigned int& volume) = 0;
    virtual int GetSpeechInputLevel(unsigned int& level) = 0;
    // Channel -1: the mix of every channel.
    virtual int GetSpeechOutputLevel(int channel, unsigned int& level) = 0;
};

}  // namespace tlv::voice
