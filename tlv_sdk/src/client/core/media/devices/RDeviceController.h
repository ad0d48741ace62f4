#pragma once

#include "tlv_sdk/src/client/core/media/audio/AudioDeviceFacade.h"
#include "tlv_sdk/src/client/core/media/audio/AudioTest.h"
#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/devices/AudioEventNotification.h"
#include "tlv_sdk/src/client/core/media/devices/ChosenAudioDevice.h"
#include "tlv_sdk/src/client/core/media/devices/DeviceController.h"
#include "tlv_sdk/src/common/CpuInfo.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tlv::media {

struct DeviceControllerTimings {
    std::chrono::milliseconds videoRecheckDelay = std::chrono::milliseconds(500);
    // How long a look at the audio devices waits after a change was told or while a test sound plays.
    std::chrono::milliseconds audioPollPeriod = std::chrono::milliseconds(1000);
    std::chrono::milliseconds micActivityPeriod = std::chrono::milliseconds(300);
    CameraTimings camera;
};

// Owns the engine's view of the local devices: lists and selects them, owns the one camera,
// notices cameras coming and going (device-change notices, rechecked once they settle) and
// audio devices and volumes changing (a look shortly after the sound system tells of a change;
// none while it tells of nothing and no test sound plays), runs the microphone-activity monitor
// and the test sound. A chosen microphone or speaker that goes stays chosen: the voice engine
// plays the default meanwhile and takes the device back itself when it returns. All its work
// runs on the logic task processor, as must its callers; timed work and notices hold the
// controller weakly.
class RDeviceController : public DeviceController, public std::enable_shared_from_this<RDeviceController> {
public:
    using AudioNotification = std::function<void(AudioEventNotification kind, int value)>;
    using DeviceListChanged = std::function<void(bool audioIn, bool audioOut, bool videoIn)>;

    struct Parts {
        std::shared_ptr<AudioDeviceFacade> audioDevices;
        std::shared_ptr<AudioTest> audioTest;
        std::shared_ptr<CaptureDriver> cameras;
        std::shared_ptr<const utils::CpuInfo> cpu;  // null when unknown
    };

    // The engine's controller: the desktop audio facade and audio test over the voice engine,
    // the configured camera source and this host's processor.
    static std::shared_ptr<RDeviceController> create(AudioNotification audioNotification,
                                                     DeviceListChanged deviceListChanged,
                                                     std::shared_ptr<WebRtc> voiceEngine,
                                                     std::shared_ptr<utils::TaskProcessor> taskProcessor);
    RDeviceController(AudioNotification audioNotification, DeviceListChanged deviceListChanged,
                      std::shared_ptr<utils::TaskProcessor> taskProcessor, Parts parts,
                      DeviceControllerTimings timings = {});
    ~RDeviceController() override;
    RDeviceController(const RDeviceController&) = delete;
    RDeviceController& operator=(const RDeviceController&) = delete;

    // Selects the first microphone and speaker and reports both audio lists as changed.
    void initAudioDevices();
    // The camera, created for `id` (and started) when there is none; null for none and an
    // empty id.
    std::shared_ptr<Camera> getCamera(const std::string& id);
    void injectFrame(void* frame);
    // External audio, handed to and taken from the audio device facade as they are.
    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz, int delayMs);
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length);
    void startMicActivityMonitor();
    void stopMicActivityMonitor();

    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;
    std::string getCustomValue(const std::vector<std::string>& keySections) override;
    CaptureDeviceList getVideoCaptureDeviceNames() override;
    void setVideoCaptureDevice(const std::string& id) override;
    std::string getVideoCaptureDevice() override;
    std::vector<ListedAudioDevice> getAudioCaptureDeviceNames() override;
    void setAudioCaptureDevice(int index) override;
    int getAudioCaptureDevice() override;
    std::vector<ListedAudioDevice> getAudioOutputDeviceNames() override;
    void setAudioOutputDevice(int index) override;
    int getAudioOutputDevice() override;
    int getMicActivityLevel() override;
    int getSpeakerActivityLevel() override;
    void playTestSound(const std::string& path) override;
    int getSpeakersVolume() override;
    void setSpeakersVolume(int volume) override;
    int getMicrophoneVolume() override;
    void setMicrophoneVolume(int volume) override;
    void reconfigureAudioDevices() override;

private:
    // One audio direction as the poll sees it.
    struct AudioSide {
        std::vector<ListedAudioDevice> (AudioDeviceFacade::*list)(bool reportProblems);
        void (RDeviceController::*select)(int index);
        int (AudioDeviceFacade::*volume)();
        std::vector<ListedAudioDevice> RDeviceController::*known;
        ChosenAudioDevice RDeviceController::*chosen;
        bool RDeviceController::*chosenAway;
        int RDeviceController::*lastVolume;
        AudioEventNotification volumeNotification;
        bool audioIn;
        const char* name;
    };
    static const AudioSide kMicrophones;
    static const AudioSide kSpeakers;

    void scheduleWeakly(std::chrono::milliseconds delay, std::uint32_t id, void (RDeviceController::*work)());
    // A notice for another thread: it posts `work` to the logic task processor.
    std::function<void()> postingNotice(void (RDeviceController::*work)());

    void onVideoDevicesChanged();
    void scheduleVideoRecheck();
    void recheckVideoDevices();
    void startAudioPoll();
    // The next look, unless one is already due.
    void scheduleAudioPoll();
    void pollAudioDevices();
    // False when the lists or the volume could not be read.
    bool pollAudioSide(const AudioSide& side);
    void reselect(const AudioSide& side, const std::vector<ListedAudioDevice>& devices);
    void tickMicActivity();

    const DeviceControllerTimings timings_;
    std::uint32_t videoRecheckTimerId_ = 0;
    std::uint32_t audioPollTimerId_ = 0;
    bool audioPollStarted_ = false;
    bool audioPollDue_ = false;
    AudioNotification audioNotification_;
    int lastMicVolume_ = 0;
    int lastSpeakerVolume_ = 0;
    // The devices' change count at the last poll that read everything; none before the first.
    std::optional<std::uint64_t> polledDeviceChanges_;
    std::vector<ListedAudioDevice> knownMicrophones_;
    std::vector<ListedAudioDevice> knownSpeakers_;
    std::string selectedCameraId_;
    ChosenAudioDevice chosenMicrophone_;
    ChosenAudioDevice chosenSpeaker_;
    // The chosen device was not listed at the last look: it stays chosen, and the sound goes to
    // the default until it returns.
    bool chosenMicrophoneAway_ = false;
    bool chosenSpeakerAway_ = false;
    std::shared_ptr<Camera> camera_;
    std::mutex cameraLock_;
    bool testSoundPlaying_ = false;
    bool micMonitorRunning_ = false;
    std::uint32_t micMonitorTimerId_ = 0;
    std::shared_ptr<AudioDeviceFacade> audioDevices_;
    std::shared_ptr<AudioTest> audioTest_;
    DeviceListChanged deviceListChanged_;
    CaptureDeviceList knownCameras_;
    std::unique_ptr<DeviceWatch> deviceChangeListener_;
    std::shared_ptr<utils::TaskProcessor> taskProcessor_;
    const std::shared_ptr<CaptureDriver> cameras_;
    const std::shared_ptr<const utils::CpuInfo> cpu_;
};

}  // namespace tlv::media
