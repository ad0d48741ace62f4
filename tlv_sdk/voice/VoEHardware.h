#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

#include <cstdint>
#include <functional>

namespace tlv::voice {

// The audio devices of the engine's device backend, by position in its lists.
class VoEHardware : public VoESubInterface {
public:
    static VoEHardware* GetInterface(VoiceEngine* engine);

    virtual int GetNumOfRecordingDevices(int& devices) = 0;
    virtual int GetNumOfPlayoutDevices(int& devices) = 0;
    // UTF-8 name, zero-terminated, cut to fit; the guid is the sound server's own name of the
    // device, the same after it went and came back (empty for the entry following the default).
    virtual int GetRecordingDeviceName(int index, char name[128], char guid[128]) = 0;
    virtual int GetPlayoutDeviceName(int index, char name[128], char guid[128]) = 0;
    virtual int SetRecordingDevice(int index, StereoChannel recordingChannel = kStereoBoth) = 0;
    virtual int SetPlayoutDevice(int index) = 0;
    // A count that grows whenever the device lists or volumes may have changed; 0 without a
    // device backend.
    virtual int GetDeviceChanges(std::uint64_t& changes) = 0;
    // Whom to tell, on the backend's thread, each time that count grows; none without a backend.
    virtual int SetDeviceChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace tlv::voice
