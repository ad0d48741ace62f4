/*
 * Carries out device selection and watches for devices and volumes changing. Cameras go through a
 * capture driver by id; microphones and speakers go through an audio facade by list position. The
 * first listing call of each kind records a baseline list and starts a watch. A notice from a
 * watch is posted to the logic task processor, waits out a delay, and leads to a fresh listing
 * that is compared with the baseline; a difference updates the selection first and then reaches
 * the client through the callbacks. The audio test object is shared by the activity monitor and
 * the test sound, so each checks the other's flags before stopping it.
 */
#include "tlv_sdk/src/client/core/media/devices/RDeviceController.h"

#include "tlv_sdk/src/client/core/media/audio/DesktopAudioDevFacade.h"
#include "tlv_sdk/src/client/core/media/audio/TestSound.h"
#include "tlv_sdk/src/client/core/media/camera/CaptureDriverSelection.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::media {
namespace {

constexpr int kCameraFrameRate = 30;

// The capture mode the host can afford: 720p on more than two cores, or on two faster
// than 3 GHz; SVGA otherwise.
CaptureMode cameraModeFor(const utils::CpuInfo* cpu) {
    // Unknown processor data counts as slow. The clock limit is exclusive: two cores at 3000 get
    // SVGA, two at 3001 get 720p, and four cores get 720p at whatever clock.
    const bool fast = cpu != nullptr && (cpu->cores > 2 || (cpu->cores == 2 && std::int64_t{cpu->clock} > 3000));
    if (fast) {
        TLV_LOG_NOTE("configuring camera: HD720P");
        return {1280, 720, kCameraFrameRate};
    }
    TLV_LOG_NOTE("configuring camera: SVGA");
    return {800, 600, kCameraFrameRate};
}

}  // namespace

// One table for each direction lets pollAudioSide and reselect serve both through member pointers.
// The initializers are positional, so their order must follow the fields of AudioSide. The flag
// before the name says whether a list change is reported as input or as output.
const RDeviceController::AudioSide RDeviceController::kMicrophones = {
    &AudioDeviceFacade::listMicrophones,    &RDeviceController::setAudioCaptureDevice,
    &AudioDeviceFacade::getMicVolume,       &RDeviceController::knownMicrophones_,
    &RDeviceController::chosenMicrophone_,  &RDeviceController::chosenMicrophoneAway_,
    &RDeviceController::lastMicVolume_,
    AUDIO_EVENT_MIC_GAIN,                   true,
    "capture"};
const RDeviceController::AudioSide RDeviceController::kSpeakers = {
    &AudioDeviceFacade::listSpeakers,     &RDeviceController::setAudioOutputDevice,
    &AudioDeviceFacade::getSpeakerVolume, &RDeviceController::knownSpeakers_,
    &RDeviceController::chosenSpeaker_,  &RDeviceController::chosenSpeakerAway_,
    &RDeviceController::lastSpeakerVolume_,
    AUDIO_EVENT_SPEAKER_VOLUME,          false,
    "output"};

std::shared_ptr<RDeviceController> RDeviceController::create(AudioNotification audioNotification,
                                                             DeviceListChanged deviceListChanged,
                                                             std::shared_ptr<WebRtc> voiceEngine,
                                                             std::shared_ptr<utils::TaskProcessor> taskProcessor) {
    // Stays null when the processor cannot be read, and cameraModeFor then picks the smaller mode.
    // A failure here costs picture size, not the whole controller.
    std::shared_ptr<const utils::CpuInfo> cpu;
    try {
        cpu = utils::createCpuInfo();
    } catch (const utils::CpuInfo::Error& error) {
        TLV_LOG_WARN("No processor information: " << error.what());
    }
    Parts parts{std::make_shared<DesktopAudioDevFacade>(voiceEngine), std::make_shared<AudioTest>(voiceEngine),
                createCaptureDriver(), std::move(cpu)};
    // The controller must be owned by a shared_ptr: weak_from_this yields an empty pointer
    // otherwise, and every timed task and notice would then quietly do nothing.
    return std::make_shared<RDeviceController>(std::move(audioNotification), std::move(deviceListChanged),
                                               std::move(taskProcessor), std::move(parts));
}

// Only stores its parts. No watch or timer can start here, because weak_from_this is still empty
// while the constructor runs; watching begins with the first listing calls.
RDeviceController::RDeviceController(AudioNotification audioNotification, DeviceListChanged deviceListChanged,
                                     std::shared_ptr<utils::TaskProcessor> taskProcessor, Parts parts,
                                     DeviceControllerTimings timings)
    : timings_(timings), audioNotification_(std::move(audioNotification)),
      audioDevices_(std::move(parts.audioDevices)), audioTest_(std::move(parts.audioTest)),
      deviceListChanged_(std::move(deviceListChanged)), taskProcessor_(std::move(taskProcessor)),
      cameras_(std::move(parts.cameras)), cpu_(std::move(parts.cpu)) {}

RDeviceController::~RDeviceController() {
    // An exception leaving a destructor ends the program, so failures are logged here instead.
    try {
        if (micMonitorRunning_) {
            audioTest_->stop();
        }
        // An id of 0 marks a timer that was never set up, or the monitor's after it was stopped.
        for (const std::uint32_t id : {micMonitorTimerId_, videoRecheckTimerId_, audioPollTimerId_}) {
            if (id != 0) {
                taskProcessor_->queue()->cancel(id);
            }
        }
        // Its thread ends before anything its notices might reach.
        deviceChangeListener_.reset();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Failed to release the device controller: " << error.what());
    }
}

// Timed work holds the controller weakly and does nothing once it is gone.
void RDeviceController::scheduleWeakly(std::chrono::milliseconds delay, std::uint32_t id,
                                       void (RDeviceController::*work)()) {
    // The id is what a later cancel refers to. The strong pointer taken when the task runs lives
    // until the work returns, so the controller cannot be destroyed halfway through it.
    taskProcessor_->postDelayed(static_cast<std::uint32_t>(delay.count()), id,
                                [self = weak_from_this(), work](std::uint32_t) {
                                    if (auto controller = self.lock()) {
                                        (controller.get()->*work)();
                                    }
                                });
}

std::function<void()> RDeviceController::postingNotice(void (RDeviceController::*work)()) {
    // The notice may outlive both objects, so it holds each weakly. The controller is locked only
    // inside the posted task: the notifying thread never holds a strong reference to it and so can
    // never be the one that runs its destructor.
    return [processor = std::weak_ptr<utils::TaskProcessor>(taskProcessor_), self = weak_from_this(), work] {
        if (auto logic = processor.lock()) {
            logic->post([self, work] {
                if (auto controller = self.lock()) {
                    (controller.get()->*work)();
                }
            });
        }
    };
}

void RDeviceController::initAudioDevices() {
    try {
        setAudioCaptureDevice(0);
        setAudioOutputDevice(0);
    } catch (const MediaException& error) {
        TLV_LOG_WARN("Failed to initialize the audio devices: " << error.what());
    }
    // Reported even when a selection above failed, so that the client reads the lists in either
    // case.
    deviceListChanged_(true, true, false);
}

// Cameras.

CaptureDeviceList RDeviceController::getVideoCaptureDeviceNames() {
    CaptureDeviceList devices = cameras_->listDevices();
    // Only the first call sets the baseline, and does so before the watch starts. Later calls
    // leave it alone: refreshing it here would hide a change from the recheck still waiting, and
    // the client would not be told.
    if (!deviceChangeListener_) {
        knownCameras_ = devices;
        deviceChangeListener_ = cameras_->watchDevices(postingNotice(&RDeviceController::scheduleVideoRecheck));
    }
    return devices;
}

void RDeviceController::scheduleVideoRecheck() {
    // Each notice restarts the wait, so a burst gives one recheck after it has settled. With the
    // default of 500 ms, notices at 0, 200 and 400 ms lead to a single recheck at about 900 ms.
    if (videoRecheckTimerId_ != 0) {
        taskProcessor_->queue()->cancel(videoRecheckTimerId_);
    }
    videoRecheckTimerId_ = taskProcessor_->queue()->newId();
    scheduleWeakly(timings_.videoRecheckDelay, videoRecheckTimerId_, &RDeviceController::recheckVideoDevices);
}

void RDeviceController::recheckVideoDevices() {
    CaptureDeviceList devices = cameras_->listDevices();
    // A camera that went and came back within the delay leaves the list equal, and nothing is
    // reported.
    if (devices == knownCameras_) {
        return;
    }
    // The lost camera is deselected before the client is told, so a client that asks from within
    // the callback already gets an empty id.
    if (!selectedCameraId_.empty() && devices.count(selectedCameraId_) == 0) {
        setVideoCaptureDevice("");
    }
    deviceListChanged_(false, false, true);
    knownCameras_ = std::move(devices);
}

void RDeviceController::setVideoCaptureDevice(const std::string& id) {
    // Checked before anything is touched: an unknown id throws and leaves the present camera and
    // selection as they were.
    if (!id.empty() && cameras_->listDevices().count(id) == 0) {
        const std::string message = "Specified video capture device with hash " + id + " is not found.";
        TLV_LOG_ERROR(message);
        throw MediaException(message, error_code::kNoCamera);
    }
    std::shared_ptr<Camera> camera;
    {
        // The lock covers only the copying of the pointer. getCamera below takes the same mutex,
        // which is not recursive, so holding it any longer would deadlock.
        std::lock_guard<std::mutex> guard(cameraLock_);
        camera = camera_;
    }
    try {
        // An existing camera is switched to the new id, or stopped but kept when the id is empty.
        // Without one, an id creates it and an empty id does nothing.
        if (camera && !id.empty()) {
            camera->setDevice(id);
        } else if (camera) {
            camera->stop();
        } else if (!id.empty()) {
            getCamera(id);
        }
    } catch (const MediaException&) {
        // After a failed switch, stop or start no camera counts as selected, so
        // getVideoCaptureDevice does not name one that may not be running.
        selectedCameraId_.clear();
        throw;
    }
    selectedCameraId_ = id;
}

std::string RDeviceController::getVideoCaptureDevice() { return selectedCameraId_; }

std::shared_ptr<Camera> RDeviceController::getCamera(const std::string& id) {
    std::lock_guard<std::mutex> guard(cameraLock_);
    // An existing camera is returned whatever id was asked for; changing its device is the work of
    // setVideoCaptureDevice.
    if (camera_ || id.empty()) {
        return camera_;
    }
    auto camera = std::make_shared<RCamera>(cameras_, timings_.camera);
    const CaptureMode mode = cameraModeFor(cpu_.get());
    camera->init(id, mode.width, mode.height, mode.frameRate);
    camera->start();
    // Stored only after init and start have succeeded. If either throws, there is still no camera
    // and the next call tries again from the beginning.
    camera_ = camera;
    return camera_;
}

void RDeviceController::injectFrame(void* frame) {
    // The lock is held during the hand-over, so camera_ cannot be set meanwhile. Without a camera
    // the frame is dropped.
    std::lock_guard<std::mutex> guard(cameraLock_);
    if (camera_) {
        camera_->injectFrame(frame);
    }
}

int RDeviceController::externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                                   int delayMs) {
    return audioDevices_->externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs);
}

int RDeviceController::externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) {
    return audioDevices_->externalPlayoutGetData(buffer, samplingRateHz, delayMs, length);
}

// Microphones and speakers.

std::vector<ListedAudioDevice> RDeviceController::getAudioCaptureDeviceNames() {
    // The baseline is taken before the list is returned, so changes after what the client sees are
    // noticed.
    startAudioPoll();
    return audioDevices_->listMicrophones(true);
}

std::vector<ListedAudioDevice> RDeviceController::getAudioOutputDeviceNames() {
    startAudioPoll();
    return audioDevices_->listSpeakers(true);
}

void RDeviceController::setAudioCaptureDevice(int index) {
    // Comes first: if it throws, the remembered device and its away flag keep their former values.
    // What is remembered is the list entry, not just its position, so that reselect can find the
    // device again after the list has shifted.
    audioDevices_->setMicrophone(index);
    // The list may have changed since the device was selected by position.
    chosenMicrophone_ = chosenAt(audioDevices_->listMicrophones(true), index);
    // A fresh selection ends the away state of the former device; otherwise the getter would go on
    // answering 0.
    chosenMicrophoneAway_ = false;
}

void RDeviceController::setAudioOutputDevice(int index) {
    // Same order as for the microphone, for the same reason.
    audioDevices_->setSpeaker(index);
    chosenSpeaker_ = chosenAt(audioDevices_->listSpeakers(true), index);
    chosenSpeakerAway_ = false;
}

// While the chosen device is away its sound goes to the default, the entry at 0.
int RDeviceController::getAudioCaptureDevice() { return chosenMicrophoneAway_ ? 0 : audioDevices_->getMicrophone(); }
int RDeviceController::getAudioOutputDevice() { return chosenSpeakerAway_ ? 0 : audioDevices_->getSpeaker(); }
int RDeviceController::getMicActivityLevel() { return audioDevices_->getMicActivityLevel(); }
int RDeviceController::getSpeakerActivityLevel() { return audioDevices_->getSpeakerActivityLevel(); }
int RDeviceController::getSpeakersVolume() { return audioDevices_->getSpeakerVolume(); }
void RDeviceController::setSpeakersVolume(int volume) { audioDevices_->setSpeakerVolume(volume); }
int RDeviceController::getMicrophoneVolume() { return audioDevices_->getMicVolume(); }
void RDeviceController::setMicrophoneVolume(int volume) { audioDevices_->setMicVolume(volume); }
void RDeviceController::reconfigureAudioDevices() { audioDevices_->reconfigureDevices(); }

void RDeviceController::startAudioPoll() {
    if (audioPollStarted_) {
        return;
    }
    audioPollStarted_ = true;
    // These baselines keep the first look from reporting the present devices as a change. A change
    // between here and the start of the watch is not lost, since polledDeviceChanges_ is still
    // empty and the first look therefore reads the lists again.
    knownMicrophones_ = audioDevices_->listMicrophones(true);
    knownSpeakers_ = audioDevices_->listSpeakers(true);
    audioDevices_->watchDeviceChanges(postingNotice(&RDeviceController::scheduleAudioPoll));
    // The first look reports the volumes.
    scheduleAudioPoll();
}

// A client at rest is not woken: a look is scheduled only when the sound system told of a
// change, a read failed or a test sound plays. Changes told in the meantime join the look due.
void RDeviceController::scheduleAudioPoll() {
    // Unlike the camera recheck, a pending look is not pushed back. With the default of 1000 ms,
    // changes told at 0, 300 and 900 ms share the look at about 1000 ms, so steady changes cannot
    // delay it for ever.
    if (audioPollDue_) {
        return;
    }
    // One id serves all looks, as no more than one is due at a time.
    if (audioPollTimerId_ == 0) {
        audioPollTimerId_ = taskProcessor_->queue()->newId();
    }
    audioPollDue_ = true;
    scheduleWeakly(timings_.audioPollPeriod, audioPollTimerId_, &RDeviceController::pollAudioDevices);
}

void RDeviceController::pollAudioDevices() {
    // Cleared first, or the scheduling at the end of this look would be taken for one already due
    // and the polling would stop.
    audioPollDue_ = false;
    if (testSoundPlaying_ && !audioTest_->isPlayingFile()) {
        // The activity monitor uses the same audio test object, so it is stopped only when the
        // monitor does not need it.
        if (!micMonitorRunning_) {
            audioTest_->stop();
        }
        audioTest_->stopPlayingFile();
        testSoundPlaying_ = false;
    }
    bool settled = true;
    // Asking the sound system costs it and us several wake-ups; ask only after it told of a change.
    const std::uint64_t changes = audioDevices_->deviceChanges();
    // The count was read before the lists. If it goes from 5 to 6 during the look, 5 is stored and
    // the next look sees the difference and reads again. A test sound can bring a look before any
    // listing call; without baselines the devices are then left alone.
    if (audioPollStarted_ && polledDeviceChanges_ != changes) {
        const bool microphonesRead = pollAudioSide(kMicrophones);
        const bool speakersRead = pollAudioSide(kSpeakers);
        // Both sides have been read by now, so a failure on the microphones does not keep the
        // speakers from being polled.
        settled = microphonesRead && speakersRead;
        // After a failed read the old count stays, which makes the look scheduled below try again.
        if (settled) {
            polledDeviceChanges_ = changes;
        }
    }
    // Otherwise no further look is set up until a notice or a test sound asks for one.
    if (!settled || testSoundPlaying_) {
        scheduleAudioPoll();
    }
}

// A failed read is logged and the poll goes on: one bad read must not end the watching.
bool RDeviceController::pollAudioSide(const AudioSide& side) {
    try {
        const std::vector<ListedAudioDevice> devices = ((*audioDevices_).*side.list)(false);
        // The selection is moved before the client is told, so an index it asks for in the
        // callback fits the new list. The new list is stored last: if a step throws, the next look
        // finds the same difference and repeats the work.
        if (devices != this->*side.known) {
            reselect(side, devices);
            deviceListChanged_(side.audioIn, !side.audioIn, false);
            this->*side.known = devices;
        }
        // With no device there is no volume to ask for. This counts as a successful read, so an
        // empty list does not cause repeated looks.
        if (devices.empty()) {
            return true;
        }
        const int volume = ((*audioDevices_).*side.volume)();
        // The last volume starts at 0, so a first reading of 70 is notified and a first reading of
        // 0 is not.
        if (volume != this->*side.lastVolume) {
            this->*side.lastVolume = volume;
            audioNotification_(side.volumeNotification, volume);
        }
        return true;
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Failed to poll the audio " << side.name << " devices: " << error.what());
        return false;
    }
}

// Keeps the selected device at its new place. One that went stays chosen: the voice engine plays
// its direction on the default meanwhile and takes the device back as soon as the sound server
// tells it returned, without waiting for a look here.
void RDeviceController::reselect(const AudioSide& side, const std::vector<ListedAudioDevice>& devices) {
    // A copy, because the select call below overwrites the remembered device with the entry it
    // finds at the new index.
    const ChosenAudioDevice chosen = this->*side.chosen;
    const std::optional<int> place = placeOf(devices, chosen);
    if (!place) {
        // The setter is not called here, so the facade keeps its selection and only the getter's
        // answer changes, to 0.
        this->*side.chosenAway = true;
        return;
    }
    const int index = *place;
    try {
        (this->*side.select)(index);
    } catch (const MediaException& error) {
        TLV_LOG_WARN("Failed to select audio " << side.name << " device " << index << ": " << error.what());
        return;
    }
    // Still a device of the chosen name: which of them was chosen holds for when others return.
    if (devices[static_cast<std::size_t>(index)].name == chosen.name) {
        // Puts back the copy over what the setter has just stored.
        this->*side.chosen = chosen;
    }
}

// Microphone activity and the test sound.

void RDeviceController::startMicActivityMonitor() {
    if (micMonitorRunning_) {
        return;
    }
    // Started before the flag is set: if it throws, the monitor does not count as running and can
    // be started again.
    audioTest_->start();
    micMonitorRunning_ = true;
    if (micMonitorTimerId_ == 0) {
        micMonitorTimerId_ = taskProcessor_->queue()->newId();
    }
    scheduleWeakly(timings_.micActivityPeriod, micMonitorTimerId_, &RDeviceController::tickMicActivity);
}

void RDeviceController::stopMicActivityMonitor() {
    if (!micMonitorRunning_) {
        return;
    }
    audioTest_->stop();
    micMonitorRunning_ = false;
    // The id is given up together with the pending tick, and the next start takes a new one.
    taskProcessor_->queue()->cancel(micMonitorTimerId_);
    micMonitorTimerId_ = 0;
}

void RDeviceController::tickMicActivity() {
    // A tick that still runs after the stop ends here, without reporting or scheduling another.
    if (!micMonitorRunning_) {
        return;
    }
    audioNotification_(AUDIO_EVENT_MIC_ACTIVITY, getMicActivityLevel());
    audioNotification_(AUDIO_EVENT_SPEAKER_ACTIVITY, getSpeakerActivityLevel());
    // Each tick schedules the next after its reports are done, so ticks never pile up when the
    // callbacks are slow.
    scheduleWeakly(timings_.micActivityPeriod, micMonitorTimerId_, &RDeviceController::tickMicActivity);
}

void RDeviceController::playTestSound(const std::string& path) {
    // Resolved before posting, so the task carries its own copy of the file name and does not
    // depend on the caller's string.
    const std::string file = resolveTestSound(path);
    taskProcessor_->post([self = weak_from_this(), file] {
        auto controller = self.lock();
        if (!controller) {
            return;
        }
        // A running monitor has already started the audio test. The same flag decides in
        // pollAudioDevices whether to stop it after the sound.
        if (!controller->micMonitorRunning_) {
            controller->audioTest_->start();
        }
        controller->audioTest_->playFile(file);
        controller->testSoundPlaying_ = true;
        // A look ends the test sound once the file has played.
        controller->scheduleAudioPoll();
    });
}

// Properties.

void RDeviceController::setCustomValue(const std::vector<std::string>& keySections, const std::string& value) {
    // Must come before front(), which is undefined on an empty vector.
    if (keySections.empty()) {
        throw PluginException("Received empty key in device controller", error_code::kInvalidArgument);
    }
    // A key of another section is ignored without an error.
    if (keySections.front() == "audio") {
        audioDevices_->setByKey(popSubkey(keySections), value);
    }
}

std::string RDeviceController::getCustomValue(const std::vector<std::string>& keySections) {
    if (keySections.empty()) {
        throw PluginException("Received empty key in device controller", error_code::kInvalidArgument);
    }
    if (keySections.front() == "audio") {
        return audioDevices_->getByKey(popSubkey(keySections));
    }
    // Keys outside the audio section read as an empty string, matching the setter, which ignores
    // them.
    return {};
}

}  // namespace tlv::media
