/*
 * Reads and sets the speaker and microphone volumes and reads the speech levels. Volumes and the
 * input level belong to the core and need no channel; the output level exists both for one channel
 * and for the whole output.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {

int VoEVolumeControlImpl::SetSpeakerVolume(unsigned int volume) {
    return core_.setSpeakerVolume(volume);
}

int VoEVolumeControlImpl::GetSpeakerVolume(unsigned int& volume) {
    return core_.speakerVolume(volume);
}

int VoEVolumeControlImpl::SetMicVolume(unsigned int volume) {
    return core_.setMicVolume(volume);
}

int VoEVolumeControlImpl::GetMicVolume(unsigned int& volume) {
    return core_.micVolume(volume);
}

int VoEVolumeControlImpl::GetSpeechInputLevel(unsigned int& level) {
    level = core_.speechInputLevel();
    return 0;
}

int VoEVolumeControlImpl::GetSpeechOutputLevel(int id, unsigned int& level) {
    // An id of -1 asks for the level of the whole output and needs no channel lookup.
    if (id == -1) {
        level = core_.speechOutputLevel();
        return 0;
    }
    return withChannel(id, [&](Channel& channel) {
        level = channel.speechOutputLevel();
        return 0;
    });
}

}  // namespace tlv::voice
