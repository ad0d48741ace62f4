// A call's devices on a PulseAudio daemon of their own (DeviceRoundTrip), chosen the way the host
// chooses them: through the engine's device controller, with its production timings, over the
// real voice engine. A voice channel of the engine plays a tone, which the speaker's round trip
// hears back through the headset; the microphone's hears the tone fed to it. What the engine
// captures is read from its microphone dump through a pipe as it comes, frame by frame; echo
// control, noise suppression and gain control are off so that a steady tone passes as it is.
#pragma once

#include "tests/tlv_sdk/voice/DeviceRoundTrip.h"
#include "tlv_sdk/src/client/core/media/audio/AudioTest.h"
#include "tlv_sdk/src/client/core/media/devices/RDeviceController.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tlv::test {

class ControllerDeviceRoundTrip {
public:
    // The speaker's round trip, or the microphone's.
    explicit ControllerDeviceRoundTrip(bool speaker);
    ~ControllerDeviceRoundTrip();
    ControllerDeviceRoundTrip(const ControllerDeviceRoundTrip&) = delete;
    ControllerDeviceRoundTrip& operator=(const ControllerDeviceRoundTrip&) = delete;

    // The daemon with the device, the controller with it chosen, the tone playing and what is
    // captured read. Empty when all went well, else what did not.
    std::string start();
    // Chooses the device (again) through the controller; false when it is not listed or the
    // controller refused.
    bool chooseDevice();
    bool chooseDefault();
    // Whether the controller answers the device's place in the list it gives.
    bool answersTheDevice();

    voice::test_devices::DeviceRoundTrip& devices() { return devices_; }

private:
    bool select(int index);
    // The place of the device in the controller's list of its direction; -1 when not listed.
    int placeOfDevice();
    void readCaptured(int pipe);

    const bool speaker_;
    voice::test_devices::DeviceRoundTrip devices_;
    std::shared_ptr<utils::TaskProcessor> logic_ = std::make_shared<utils::TaskProcessor>("test logic");
    std::shared_ptr<media::WebRtc> engine_;
    std::shared_ptr<media::RDeviceController> controller_;
    std::unique_ptr<media::AudioTest> call_;
    std::atomic<bool> stopReading_{false};
    std::thread reader_;
};

}  // namespace tlv::test
