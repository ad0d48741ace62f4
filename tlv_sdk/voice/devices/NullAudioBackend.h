#pragma once

#include "tlv_sdk/voice/AudioDeviceBackend.h"
#include "tlv_sdk/voice/devices/DeviceChangeCount.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tlv::voice {

// The device when no sound system runs: no devices to list or select, capture delivers
// silence and playout is taken and dropped, both every 10 ms on the backend's timer thread,
// so calls and the test channel still run. With neither stream started the thread sleeps.
class NullAudioBackend : public AudioDeviceBackend {
public:
    explicit NullAudioBackend(std::chrono::milliseconds frameInterval = std::chrono::milliseconds(10));
    ~NullAudioBackend() override;

    std::vector<Device> recordingDevices() override;
    std::vector<Device> playoutDevices() override;
    bool selectRecordingDevice(int index) override;
    bool selectPlayoutDevice(int index) override;

    bool setMicVolume(unsigned volume) override;
    bool micVolume(unsigned& volume) override;
    bool setSpeakerVolume(unsigned volume) override;
    bool speakerVolume(unsigned& volume) override;
    std::uint64_t deviceChanges() override;
    void setChangeHandler(ChangeHandler handler) override;

    bool startCapture(CaptureHandler handler) override;
    void stopCapture() override;
    bool startPlayout(PlayoutHandler handler) override;
    void stopPlayout() override;

private:
    void run();

    const std::chrono::milliseconds frameInterval_;
    std::atomic<unsigned> micVolume_{255};
    std::atomic<unsigned> speakerVolume_{255};
    DeviceChangeCount volumeChanges_;
    std::mutex lock_;
    std::condition_variable wake_;
    CaptureHandler capture_;
    PlayoutHandler playout_;
    bool stopping_ = false;
    std::thread clock_;
};

}  // namespace tlv::voice
