/*
 * Lets the application supply the recorded samples and fetch the playout samples itself. Both
 * switches and both data calls go straight to the core.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoEExternalMediaImpl::SetExternalRecordingStatus(bool enable) {
    return core_.setExternalRecording(enable);
}

int VoEExternalMediaImpl::SetExternalPlayoutStatus(bool enable) {
    return core_.setExternalPlayout(enable);
}

// Ten milliseconds at 16000 Hz are 160 samples. Length, rate and delay are passed on as they come,
// so limits on them belong to the core.
int VoEExternalMediaImpl::ExternalRecordingInsertData(const std::int16_t* speechData10ms, int lengthSamples,
                                                      int samplingFreqHz, int currentDelayMs) {
    return core_.insertRecording(speechData10ms, lengthSamples, samplingFreqHz, currentDelayMs);
}

int VoEExternalMediaImpl::ExternalPlayoutGetData(std::int16_t* speechData10ms, int samplingFreqHz, int currentDelayMs,
                                                 int& lengthSamples) {
    return core_.pullPlayout(speechData10ms, samplingFreqHz, currentDelayMs, lengthSamples);
}

}  // namespace tlv::voice
