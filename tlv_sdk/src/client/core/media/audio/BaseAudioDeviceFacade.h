#pragma once

#include "tlv_sdk/src/client/core/media/audio/AudioDeviceFacade.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"

#include <memory>
#include <mutex>

namespace tlv::media {

// The platform-independent facade: option table, volumes, speech levels and the PCM dumps
// of microphone and playout; one placeholder device on each side.
class BaseAudioDeviceFacade : public AudioDeviceFacade {
public:
    explicit BaseAudioDeviceFacade(std::shared_ptr<WebRtc> voiceEngine);

    // Throws boost::bad_lexical_cast, changing nothing, for a value of a number option that is
    // not an unsigned decimal number or is a mode beyond its range. Other keys take any text.
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;
    std::string getCustomValue(const std::vector<std::string>& keySections) override;

    // The names of listSpeakers / listMicrophones.
    std::vector<std::string> getSpeakers(bool reportProblems) override;
    std::vector<std::string> getMicrophones(bool reportProblems) override;
    std::vector<ListedAudioDevice> listSpeakers(bool reportProblems) override;
    std::vector<ListedAudioDevice> listMicrophones(bool reportProblems) override;
    void setSpeaker(int index) override;
    void setMicrophone(int index) override;
    int getMicrophone() override;
    int getSpeaker() override;
    void reconfigureDevices() override;

    int getSpeakerVolume() override;
    int getMicVolume() override;
    std::uint64_t deviceChanges() override;
    void watchDeviceChanges(std::function<void()> onChange) override;
    void setSpeakerVolume(int volume) override;
    void setMicVolume(int volume) override;
    int getSpeakerActivityLevel() override;
    int getMicActivityLevel() override;

    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                    int delayMs) override;
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) override;

protected:
    // Logs "VoiceEngine error, code: " with the engine's last error when result is not 0.
    int logFailure(int result);
    WebRtc& voiceEngine() { return *voiceEngine_; }

private:
    void setPcmDumps(bool enable);

    bool pcmDumping_ = false;
    std::mutex pcmDumpLock_;
    std::shared_ptr<WebRtc> voiceEngine_;
};

}  // namespace tlv::media
