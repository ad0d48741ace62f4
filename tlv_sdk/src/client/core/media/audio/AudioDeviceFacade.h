#pragma once

#include "tlv_sdk/src/client/core/media/audio/ListedAudioDevice.h"
#include "tlv_sdk/src/common/CustomConfigurable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlv::media {

// The device controller's one view of the audio hardware and of the voice engine's audio
// processing. Microphones and speakers are identified by their position in the lists.
// Option keys (first section: "enableAEC", "modeNS", "engineVersion", ...) go through
// setCustomValue / getCustomValue.
class AudioDeviceFacade : public CustomConfigurable {
public:
    ~AudioDeviceFacade() override = default;

    // Names with surrounding white space removed; reportProblems logs an empty list and
    // unreadable names. Throws MediaException 4005 when the count cannot be read.
    virtual std::vector<std::string> getSpeakers(bool reportProblems) = 0;
    virtual std::vector<std::string> getMicrophones(bool reportProblems) = 0;
    // The same lists with each device's key.
    virtual std::vector<ListedAudioDevice> listSpeakers(bool reportProblems) = 0;
    virtual std::vector<ListedAudioDevice> listMicrophones(bool reportProblems) = 0;
    // Throw MediaException 4003 for no devices or an index out of range, 4005 when the
    // engine refuses the device (the previous one stays selected).
    virtual void setSpeaker(int index) = 0;
    virtual void setMicrophone(int index) = 0;
    virtual int getMicrophone() = 0;
    virtual int getSpeaker() = 0;
    virtual void reconfigureDevices() = 0;
    // Grows whenever the lists or volumes may have changed; while it stays the same, what was
    // read before still holds.
    virtual std::uint64_t deviceChanges() = 0;
    // onChange is told, on any thread, each time deviceChanges() grows; it should only pass the
    // news on. It replaces the one told before.
    virtual void watchDeviceChanges(std::function<void()> onChange) = 0;

    // Volumes 0..255; failures are logged, a failed read gives 0.
    virtual int getSpeakerVolume() = 0;
    virtual int getMicVolume() = 0;
    virtual void setSpeakerVolume(int volume) = 0;
    virtual void setMicVolume(int volume) = 0;
    // Speech levels 0..255 of the played-out mix and of the microphone.
    virtual int getSpeakerActivityLevel() = 0;
    virtual int getMicActivityLevel() = 0;

    // Audio supplied and taken by the application while external media is on; 0 or -1.
    virtual int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                            int delayMs) = 0;
    virtual int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) = 0;
};

}  // namespace tlv::media
