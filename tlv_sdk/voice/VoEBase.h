#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

class AudioDeviceBackend;

// Engine set-up, channels and their states, errors and version.
class VoEBase : public VoESubInterface {
public:
    static VoEBase* GetInterface(VoiceEngine* engine);

    // Starts the engine thread. `device` (kept by the caller, may be nullptr) captures and
    // plays out; without one, audio moves only through the external-media interface.
    virtual int Init(AudioDeviceBackend* device = nullptr) = 0;
    virtual int Terminate() = 0;

    // A new channel id, or -1.
    virtual int CreateChannel() = 0;
    virtual int DeleteChannel(int channel) = 0;

    virtual int StartReceive(int channel) = 0;
    virtual int StopReceive(int channel) = 0;
    virtual int StartPlayout(int channel) = 0;
    virtual int StopPlayout(int channel) = 0;
    virtual int StartSend(int channel) = 0;
    virtual int StopSend(int channel) = 0;
    virtual int SetOnHoldStatus(int channel, bool enable, OnHoldModes mode = kHoldSendAndPlay) = 0;

    virtual int GetVersion(char version[1024]) = 0;
    // The code of the last failed call (VoiceEngineErrors.h).
    virtual int LastError() = 0;
};

}  // namespace tlv::voice
