#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// Processing of the captured audio, and voice activity of channels. Mode "unchanged" keeps
// the current mode; the full and the mobile echo control exclude each other.
class VoEAudioProcessing : public VoESubInterface {
public:
    static VoEAudioProcessing* GetInterface(VoiceEngine* engine);

    virtual int SetNsStatus(bool enable, NsModes mode = kNsUnchanged) = 0;
    virtual int GetNsStatus(bool& enabled, NsModes& mode) = 0;
    virtual int SetAgcStatus(bool enable, AgcModes mode = kAgcUnchanged) = 0;
    virtual int GetAgcStatus(bool& enabled, AgcModes& mode) = 0;
    virtual int SetEcStatus(bool enable, EcModes mode = kEcUnchanged) = 0;
    virtual int GetEcStatus(bool& enabled, EcModes& mode) = 0;
    virtual int SetAECMMode(AecmModes mode = kAecmSpeakerphone, bool enableCNG = true) = 0;
    virtual int GetAECMMode(AecmModes& mode, bool& enabledCNG) = 0;
    virtual int EnableHighPassFilter(bool enable) = 0;

    // The observer (kept by the caller) hears the channel's received voice activity.
    virtual int RegisterRxVadObserver(int channel, VoERxVadCallback& observer) = 0;
    virtual int DeRegisterRxVadObserver(int channel) = 0;
    // 1 speech, 0 none, -1 failure: of the sent audio on a sending channel, else of the
    // received audio (followed while a receive-side observer is registered).
    virtual int VoiceActivityIndicator(int channel) = 0;
};

}  // namespace tlv::voice
