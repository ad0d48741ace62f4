/*
 * Passes audio processing settings on to the core's processor and voice activity calls on to a
 * single channel. The noise, gain and echo setters check the mode's range first, then turn the
 * processor's bool into 0 or a failure recorded through core_.fail. The getters let the processor
 * fill the caller's references and return 0 in every case. No setting is kept here, so a getter
 * reports what the processor holds.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoEAudioProcessingImpl::SetNsStatus(bool enable, NsModes mode) {
    // The check holds only while these two enumerators are the lowest and highest, so a mode added
    // past the end needs a new bound. It applies with enable false too. A value of 99 cast to the
    // enum ends up as "unknown noise suppression mode 99".
    if (mode < kNsUnchanged || mode > kNsVeryHighSuppression) {
        return core_.fail(error::kInvalidArgument, "unknown noise suppression mode " + std::to_string(mode));
    }
    return core_.processor().setNs(enable, mode) ? 0 : core_.fail(error::kProcessingFailed, "SetNsStatus failed");
}

int VoEAudioProcessingImpl::GetNsStatus(bool& enabled, NsModes& mode) {
    core_.processor().ns(enabled, mode);
    return 0;
}

int VoEAudioProcessingImpl::SetAgcStatus(bool enable, AgcModes mode) {
    if (mode < kAgcUnchanged || mode > kAgcFixedDigital) {
        return core_.fail(error::kInvalidArgument, "unknown gain control mode " + std::to_string(mode));
    }
    return core_.processor().setAgc(enable, mode) ? 0 : core_.fail(error::kProcessingFailed, "SetAgcStatus failed");
}

int VoEAudioProcessingImpl::GetAgcStatus(bool& enabled, AgcModes& mode) {
    core_.processor().agc(enabled, mode);
    return 0;
}

int VoEAudioProcessingImpl::SetEcStatus(bool enable, EcModes mode) {
    if (mode < kEcUnchanged || mode > kEcAecm) {
        return core_.fail(error::kInvalidArgument, "unknown echo control mode " + std::to_string(mode));
    }
    return core_.processor().setEc(enable, mode) ? 0 : core_.fail(error::kProcessingFailed, "SetEcStatus failed");
}

int VoEAudioProcessingImpl::GetEcStatus(bool& enabled, EcModes& mode) {
    core_.processor().ec(enabled, mode);
    return 0;
}

int VoEAudioProcessingImpl::SetAECMMode(AecmModes mode, bool enableCNG) {
    // The mode is judged by the processor instead of a range check here, so any refusal it gives
    // is reported as an invalid argument.
    return core_.processor().setAecmMode(mode, enableCNG)
               ? 0
               : core_.fail(error::kInvalidArgument, "unknown mobile echo control mode " + std::to_string(mode));
}

int VoEAudioProcessingImpl::GetAECMMode(AecmModes& mode, bool& enabledCNG) {
    core_.processor().aecmMode(mode, enabledCNG);
    return 0;
}

int VoEAudioProcessingImpl::EnableHighPassFilter(bool enable) {
    return core_.processor().setHighPassFilter(enable) ? 0
                                                       : core_.fail(error::kProcessingFailed, "high-pass filter failed");
}

int VoEAudioProcessingImpl::RegisterRxVadObserver(int id, VoERxVadCallback& observer) {
    return withChannel(id, [&](Channel& channel) {
        // The channel is handed the observer's address, not a copy, so the observer has to stay
        // alive until it is deregistered or the channel is gone.
        channel.setRxVadObserver(&observer);
        return 0;
    });
}

int VoEAudioProcessingImpl::DeRegisterRxVadObserver(int id) {
    return withChannel(id, [&](Channel& channel) {
        channel.setRxVadObserver(nullptr);
        return 0;
    });
}

int VoEAudioProcessingImpl::VoiceActivityIndicator(int id) {
    // The channel's own answer becomes the result, and -1 stands for a channel that does not
    // exist, so callers should not read the result as a plain bool.
    return withChannel(id, [](Channel& channel) { return channel.voiceActivity(); });
}

}  // namespace tlv::voice
