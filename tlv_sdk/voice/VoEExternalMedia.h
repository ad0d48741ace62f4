#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// Audio passed in and out by the caller instead of the device backend.
class VoEExternalMedia : public VoESubInterface {
public:
    static VoEExternalMedia* GetInterface(VoiceEngine* engine);

    virtual int SetExternalRecordingStatus(bool enable) = 0;
    virtual int SetExternalPlayoutStatus(bool enable) = 0;
    // Mono samples, a whole number of 10 ms frames at `samplingFreqHz`; `currentDelayMs` is
    // how long ago they were captured, for echo control.
    virtual int ExternalRecordingInsertData(const std::int16_t* speechData10ms, int lengthSamples, int samplingFreqHz,
                                            int currentDelayMs) = 0;
    // 10 ms of mono playout at `samplingFreqHz`; `currentDelayMs` is the playout device's delay.
    virtual int ExternalPlayoutGetData(std::int16_t* speechData10ms, int samplingFreqHz, int currentDelayMs,
                                       int& lengthSamples) = 0;
};

}  // namespace tlv::voice
