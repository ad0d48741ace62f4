#pragma once

#include "tlv_sdk/src/client/core/media/audio/ListedAudioDevice.h"
#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"
#include "tlv_sdk/src/common/CustomConfigurable.h"

#include <string>
#include <vector>

namespace tlv::media {

// The engine's local media devices as the service facade sees them: cameras by id,
// microphones and speakers by position in their lists. Keys whose first section is "audio"
// are audio options.
class DeviceController : public CustomConfigurable {
public:
    virtual CaptureDeviceList getVideoCaptureDeviceNames() = 0;
    // An empty id selects no camera. An unknown id throws MediaException 4001.
    virtual void setVideoCaptureDevice(const std::string& id) = 0;
    virtual std::string getVideoCaptureDevice() = 0;
    virtual std::vector<ListedAudioDevice> getAudioCaptureDeviceNames() = 0;
    virtual void setAudioCaptureDevice(int index) = 0;
    virtual int getAudioCaptureDevice() = 0;
    virtual std::vector<ListedAudioDevice> getAudioOutputDeviceNames() = 0;
    virtual void setAudioOutputDevice(int index) = 0;
    virtual int getAudioOutputDevice() = 0;
    virtual int getMicActivityLevel() = 0;
    virtual int getSpeakerActivityLevel() = 0;
    // `name`: a sound file among the resources ("test.wav" when empty).
    virtual void playTestSound(const std::string& name) = 0;
    virtual int getSpeakersVolume() = 0;
    virtual void setSpeakersVolume(int volume) = 0;
    virtual int getMicrophoneVolume() = 0;
    virtual void setMicrophoneVolume(int volume) = 0;
    virtual void reconfigureAudioDevices() = 0;
};

}  // namespace tlv::media
