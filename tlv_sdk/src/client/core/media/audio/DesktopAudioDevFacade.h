#pragma once

#include "tlv_sdk/src/client/core/media/audio/BaseAudioDeviceFacade.h"

namespace tlv::media {

// The recording or the playout side of the device lists (DesktopAudioDevFacade.cpp).
struct AudioDeviceSide;

// The desktop facade the device controller creates: the voice engine's real device lists
// and selection, external media, and the start-up audio processing (conference noise
// suppression and echo control, adaptive analog gain, high-pass filter).
class DesktopAudioDevFacade : public BaseAudioDeviceFacade {
public:
    explicit DesktopAudioDevFacade(std::shared_ptr<WebRtc> voiceEngine);

    std::vector<ListedAudioDevice> listSpeakers(bool reportProblems) override;
    std::vector<ListedAudioDevice> listMicrophones(bool reportProblems) override;
    void setSpeaker(int index) override;
    void setMicrophone(int index) override;
    int getMicrophone() override;
    int getSpeaker() override;

    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                    int delayMs) override;
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) override;

private:
    // Selects the device at `index` of that side and stores it in `selected`; throws as
    // setMicrophone / setSpeaker do.
    void select(const AudioDeviceSide& side, int index, int& selected);

    int selectedMicrophone_ = 0;
    int selectedSpeaker_ = 0;
};

}  // namespace tlv::media
