/*
 * Stands in for the devices, camera and screen capturer that the facade reaches through its media
 * controller. FacadeMediaController creates the three doubles and hands them out through its
 * getters. The device and camera doubles write to the controller's own journal, so one list shows
 * the order of calls across both. The screen double keeps no journal: a test fills its public
 * fields and reads back the width it was asked for.
 */
#pragma once

#include "tests/tlv_sdk/media/control/RecordingMediaController.h"

#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/devices/DeviceController.h"
#include "tlv_sdk/src/client/core/media/screen/ScreenCapture.h"

#include <memory>
#include <string>

namespace tlv::media::test {

// Records the device calls in the controller's journal as "devices.<operation> <arguments>";
// an audio device index below 0 is refused with MediaException 4003.
class RecordingDeviceController : public DeviceController {
public:
    explicit RecordingDeviceController(std::shared_ptr<tlv::test::CallJournal> journal) : journal_(std::move(journal)) {}

    // The getters here and below give fixed answers that no setter changes: after
    // setSpeakersVolume(30) the journal has the call, but getSpeakersVolume still returns 40. A
    // test of a setter has to look at the journal.
    CaptureDeviceList getVideoCaptureDeviceNames() override { return {{"cam-1", "Front camera"}}; }
    void setVideoCaptureDevice(const std::string &id) override { add("setVideoCaptureDevice " + id); }
    std::string getVideoCaptureDevice() override { return "cam-1"; }
    std::vector<ListedAudioDevice> getAudioCaptureDeviceNames() override { return {{"Mic", "mic"}}; }
    void setAudioCaptureDevice(int index) override;
    int getAudioCaptureDevice() override { return 0; }
    std::vector<ListedAudioDevice> getAudioOutputDeviceNames() override { return {{"Speaker", "speaker"}}; }
    void setAudioOutputDevice(int index) override;
    int getAudioOutputDevice() override { return 0; }
    int getMicActivityLevel() override { return 0; }
    int getSpeakerActivityLevel() override { return 0; }
    void playTestSound(const std::string &name) override { add("playTestSound " + name); }
    int getSpeakersVolume() override { return 40; }
    void setSpeakersVolume(int volume) override { add("setSpeakersVolume " + std::to_string(volume)); }
    int getMicrophoneVolume() override { return 60; }
    void setMicrophoneVolume(int volume) override { add("setMicrophoneVolume " + std::to_string(volume)); }
    void reconfigureAudioDevices() override {}
    // Answers the key it was asked for.
    void setCustomValue(const std::vector<std::string> &keySections, const std::string &value) override;
    std::string getCustomValue(const std::vector<std::string> &keySections) override;

private:
    // The prefix lets a test pick these calls out of the shared journal with
    // callsStartingWith({"devices."}).
    void add(const std::string &call) { journal_->add("devices." + call); }

    std::shared_ptr<tlv::test::CallJournal> journal_;
};

// Records its users and which frame receivers it is given.
class RecordingCamera : public Camera {
public:
    explicit RecordingCamera(std::shared_ptr<tlv::test::CallJournal> journal) : journal_(std::move(journal)) {}

    // The methods with empty bodies leave no trace in the journal, and isCapturing stays false
    // even after start. Only the receiver calls, acquire and release can be checked.
    void addErrorHandler(std::shared_ptr<CameraErrorHandler>) override {}
    void removeErrorHandler(std::shared_ptr<CameraErrorHandler>) override {}
    void init(const std::string &, int, int, int) override {}
    void reconfigure(int, int, int) override {}
    void start() override {}
    void stop() override {}
    bool isCapturing() override { return false; }
    void setDevice(const std::string &) override {}
    void addFrameReceiver(std::shared_ptr<FrameReceiver> receiver) override;
    void removeFrameReceiver(std::shared_ptr<FrameReceiver> receiver) override;
    void injectFrame(void *) override {}
    // Nothing is counted or balanced here; a repeated acquire simply gives a second line, which is
    // how a test notices it.
    void acquire() override { journal_->add("camera.acquire"); }
    void release() override { journal_->add("camera.release"); }

private:
    std::shared_ptr<tlv::test::CallJournal> journal_;
};

// Lists the sources and thumbnails it was given.
class ListedScreenCapture : public ScreenCapture {
public:
    ScreenSources getSources() override { return sources; }
    ScreenThumbnails getThumbnails(const ScreenSources &asked, std::int32_t nativeWidth) override;
    void startCapture(const std::string &, ErrorCallback) override {}
    void stopCapture() override {}
    std::string currentSource() override { return {}; }
    bool isCapturing() override { return false; }
    void setFrameRate(float) override {}
    float frameRate() override { return 0; }
    void addFrameReceiver(const std::shared_ptr<FrameReceiver> &) override {}
    void removeFrameReceiver(const std::shared_ptr<FrameReceiver> &) override {}

    // Filled by the test and read anew on each call, so changing them between two calls changes
    // the next answer. The two are not checked against each other, which allows a source without a
    // thumbnail.
    ScreenSources sources;
    ScreenThumbnails thumbnails;
    // The width of the latest getThumbnails call; 0 until there is one.
    std::int32_t askedWidth = 0;
};

// The recording controller with devices, a screen capturer and, once selected, a camera.
class FacadeMediaController : public RecordingMediaController {
public:
    std::shared_ptr<DeviceController> getDeviceController() override { return devices; }
    // The camera double exists from the start, but callers get null until the test sets
    // cameraSelected, so one test can cover both states.
    std::shared_ptr<Camera> getCamera() override { return cameraSelected ? camera : nullptr; }
    std::shared_ptr<ScreenCapture> getScreenCapture() override { return screen; }

    // The journal is inherited, and the base class is constructed before these initializers run,
    // so it can already be passed on here.
    std::shared_ptr<RecordingDeviceController> devices = std::make_shared<RecordingDeviceController>(journal);
    std::shared_ptr<RecordingCamera> camera = std::make_shared<RecordingCamera>(journal);
    std::shared_ptr<ListedScreenCapture> screen = std::make_shared<ListedScreenCapture>();
    bool cameraSelected = false;
};

}  // namespace tlv::media::test
