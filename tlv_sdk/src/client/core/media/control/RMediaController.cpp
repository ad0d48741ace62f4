/*
 * Ties the voice engine, the device controller, the renderers and the screen capturer together and
 * hands them to the channels it makes. Notices from the device controller arrive through weak
 * handlers and are passed on to the registered listeners under listenersLock_. A device list
 * change that no live listener hears is stored and given to the next live one added. Rendering
 * calls go on to the renderer controller, and camera and external audio calls to the device
 * controller.
 */
#include "tlv_sdk/src/client/core/media/control/RMediaController.h"

#include "tlv_sdk/src/client/core/media/audio/RAudioChannel.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/client/core/media/control/TestChannelImpl.h"
#include "tlv_sdk/src/client/core/media/render/RendererController.h"
#include "tlv_sdk/src/client/core/media/screen/X11ScreenCapture.h"
#include "tlv_sdk/src/client/core/media/video/RVideoChannel.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelVP8.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/WeakHandler.h"

namespace tlv::media {

// Only size, frame rate and the adaptation switch come from the request; every other field keeps
// its channel default, whatever was requested.
VideoStreamSettings videoChannelSettings(const VideoStreamSettings& requested) {
    VideoStreamSettings settings = kDefaultVideoChannelSettings;
    settings.maxWidth = requested.maxWidth;
    settings.maxHeight = requested.maxHeight;
    settings.maxFps = requested.maxFps;
    settings.useAdaptation = requested.useAdaptation;
    return settings;
}

std::shared_ptr<MediaController> RMediaController::create(std::weak_ptr<MediaControllerEventListener> listener,
                                                          std::shared_ptr<utils::TaskProcessor> taskProcessor) {
    return create(std::move(listener), std::move(taskProcessor), {&WebRtcFactory::create, &RDeviceController::create});
}

std::shared_ptr<MediaController> RMediaController::create(std::weak_ptr<MediaControllerEventListener> listener,
                                                          std::shared_ptr<utils::TaskProcessor> taskProcessor,
                                                          MediaControllerMakers makers) {
    // Set up in a second step because setUp calls shared_from_this, which throws until a
    // shared_ptr owns the object, and so would fail inside the constructor.
    std::shared_ptr<RMediaController> controller(new RMediaController());
    controller->setUp(std::move(taskProcessor), std::move(makers));
    // Added after setUp, so a device list change reported while the devices are initialised finds
    // no listener; it is stored and delivered by addListener.
    controller->addListener(std::move(listener));
    return controller;
}

RMediaController::RMediaController() : rendererController_(RendererController::create()) {}

// An exception leaving a destructor would end the process, so failures are logged here instead.
RMediaController::~RMediaController() {
    try {
        rendererController_.reset();
        screenCapture_.reset();
        // Channels may still hold the device controller; it stops its work when the last goes.
        deviceController_.reset();
        // A channel still held elsewhere (a transport's callback in flight on its own thread)
        // goes on using the voice engine: then its last holder releases it on going.
        if (voiceEngine_ && voiceEngine_.use_count() == 1) {
            voiceEngine_->releaseAll();
        }
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Failed to release the media controller: " << error.what());
    }
}

void RMediaController::setUp(std::shared_ptr<utils::TaskProcessor> taskProcessor, MediaControllerMakers makers) {
    // Made first because the device controller is built on it, and later each audio channel shares
    // the same engine.
    voiceEngine_ = makers.voiceEngine();
    // A late notice finds the controller gone and does nothing.
    const std::weak_ptr<RMediaController> self = shared_from_this();
    auto audioNotification = utils::weakHandler(self, &RMediaController::onAudioNotification);
    auto deviceListChanged = utils::weakHandler(self, &RMediaController::onDeviceListChanged);
    deviceController_ = makers.deviceController(std::move(audioNotification), std::move(deviceListChanged),
                                                voiceEngine_, std::move(taskProcessor));
    // Called once deviceController_ is assigned.
    deviceController_->initAudioDevices();
}

void RMediaController::addListener(std::weak_ptr<MediaControllerEventListener> listener) {
    std::lock_guard<std::mutex> guard(listenersLock_);
    listeners_.push_back(listener);
    const auto added = listener.lock();
    // The stored report goes to one listener and is then cleared; those added later do not get it.
    // A listener that has already expired is registered but leaves the report for the next one.
    if (added && unheardDeviceListReport_) {
        added->onDeviceListChanged(unheardDeviceListReport_->audioIn, unheardDeviceListReport_->audioOut,
                                   unheardDeviceListReport_->videoIn);
        unheardDeviceListReport_.reset();
    }
}

// The lock is held while the listeners run. It is not recursive, so a listener must not call
// addListener or notifyListeners from inside its callback on the same thread.
void RMediaController::broadcast(const std::function<void(MediaControllerEventListener&)>& call) {
    std::lock_guard<std::mutex> guard(listenersLock_);
    callListeners(call);
}

// The caller must hold listenersLock_. Expired listeners are skipped but stay in the list, and the
// result is true only if a live one was called.
bool RMediaController::callListeners(const std::function<void(MediaControllerEventListener&)>& call) {
    bool heard = false;
    for (const auto& registered : listeners_) {
        if (const auto listener = registered.lock()) {
            call(*listener);
            heard = true;
        }
    }
    return heard;
}

void RMediaController::onAudioNotification(AudioEventNotification kind, int value) {
    switch (kind) {
    case AUDIO_EVENT_MIC_GAIN:
        broadcast([value](MediaControllerEventListener& listener) { listener.onMicGain(value); });
        break;
    // A known kind that listeners are not told of; listed so that it does not reach the warning
    // below.
    case AUDIO_EVENT_SPEAKER_VOLUME:
        break;
    case AUDIO_EVENT_MIC_ACTIVITY:
        broadcast([value](MediaControllerEventListener& listener) { listener.onMicActivity(value); });
        break;
    case AUDIO_EVENT_SPEAKER_ACTIVITY:
        broadcast([value](MediaControllerEventListener& listener) { listener.onSpeakerActivity(value); });
        break;
    default:
        TLV_LOG_WARN("Unknown audio notification type: " << static_cast<int>(kind));
    }
}

void RMediaController::onDeviceListChanged(bool audioIn, bool audioOut, bool videoIn) {
    // One lock covers both the delivery and the storing. Were it released in between, a listener
    // added at that moment would miss the report, which would then wait for another listener.
    std::lock_guard<std::mutex> guard(listenersLock_);
    const bool heard = callListeners([&](MediaControllerEventListener& listener) {
        listener.onDeviceListChanged(audioIn, audioOut, videoIn);
    });
    if (!heard) {
        // Assigned a value rather than emplaced: to clang a nested class with member initialisers
        // is not default-constructible through an optional declared inside its enclosing class.
        if (!unheardDeviceListReport_)
            unheardDeviceListReport_ = DeviceListReport{};
        DeviceListReport& unheard = *unheardDeviceListReport_;
        // Unheard reports are merged, not replaced: audio input changed, then video input changed,
        // leaves both flags set for the listener that finally comes.
        unheard.audioIn = unheard.audioIn || audioIn;
        unheard.audioOut = unheard.audioOut || audioOut;
        unheard.videoIn = unheard.videoIn || videoIn;
    }
}

// The caller shares ownership, so a kept pointer can outlive this controller; the weak handlers
// made in setUp allow for that.
std::shared_ptr<DeviceController> RMediaController::getDeviceController() { return deviceController_; }

std::shared_ptr<AudioChannel> RMediaController::createAudioChannel(
    std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
    std::shared_ptr<comm::StreamerCommunicator> communicator) {
    // The channel keeps the device controller alive for as long as it may reconfigure.
    auto reconfigureDevices = [devices = deviceController_] { devices->reconfigureAudioDevices(); };
    auto channel = RAudioChannel::create(ssrc, std::move(transport), communicator, voiceEngine_,
                                         std::move(reconfigureDevices));
    // The channel is told at creation that there is nothing to play on when the list of output
    // devices is empty.
    if (deviceController_->getAudioOutputDeviceNames().empty()) {
        channel->setNoPlayoutDevice();
    }
    return channel;
}

std::shared_ptr<VideoChannel> RMediaController::createVideoChannel(
    std::shared_ptr<AudioChannel> audioChannel, const std::array<std::uint32_t, 3>& ssrcs,
    std::shared_ptr<comm::MediaTransport> transport, std::shared_ptr<comm::StreamerCommunicator> communicator,
    const logic::ConnectionDescription& description) {
    // The channel is handed only a weak pointer to this controller, so passing it does not form an
    // ownership cycle.
    auto channel = video::RVideoChannel::create(std::make_shared<video::VideoChannelVP8>(), weak_from_this(),
                                                std::move(transport), communicator, {ssrcs[0], ssrcs[1], ssrcs[2]},
                                                videoChannelSettings(description.videoStream));
    // Lip sync pairs a user's video with the audio of the same connection.
    if (const auto audio = std::dynamic_pointer_cast<RAudioChannel>(audioChannel)) {
        channel->setSynchronizationCenter(audio->synchronizationCenter());
    }
    return channel;
}

std::shared_ptr<TestChannel> RMediaController::createTestChannel(std::uint32_t videoSsrc,
                                                                 std::shared_ptr<comm::MediaTransport> transport,
                                                                 const logic::ConnectionDescription&) {
    return TestChannelImpl::create(videoSsrc, std::move(transport));
}

// Only a MediaException becomes null; any other exception reaches the caller.
std::shared_ptr<VideoSink> RMediaController::createVideoSink() {
    try {
        return rendererController_->createSink();
    } catch (const MediaException& error) {
        TLV_LOG_WARN("No video sink: " << error.what());
        return nullptr;
    }
}

void RMediaController::notifyListeners(int value) {
    broadcast([value](MediaControllerEventListener& listener) { listener.onNotice(value); });
}

void RMediaController::monitorMicActivity(bool enable) {
    if (enable) {
        deviceController_->startMicActivityMonitor();
    } else {
        deviceController_->stopMicActivityMonitor();
    }
}

std::shared_ptr<Camera> RMediaController::getCamera() {
    // The selected device is asked for on every call, so a new selection takes effect at the next
    // call; callers should not assume they get the same camera again.
    return deviceController_->getCamera(deviceController_->getVideoCaptureDevice());
}

// The facade and the video channels ask from their own threads.
std::shared_ptr<ScreenCapture> RMediaController::getScreenCapture() {
    // Held across both the check and the creation, so two threads asking first at the same time
    // share one capturer. If the creation fails, the pointer stays null and the next call tries
    // again.
    std::lock_guard<std::mutex> guard(screenCaptureLock_);
    if (!screenCapture_) {
        screenCapture_ = X11ScreenCapture::create();
    }
    return screenCapture_;
}

// The id returned here is the one that draw and stopRender take; both go to the same renderer
// controller.
std::int32_t RMediaController::startRender(const std::string& sinkId, const std::string& filter, int mirror,
                                           int windowMode, std::function<void()> repaint) {
    return rendererController_->startRender(sinkId, filter, mirror, windowMode, std::move(repaint));
}

std::int32_t RMediaController::startDirectRender(const std::string& sinkId,
                                                 std::function<void(const render::FrameView&)> onFrame) {
    return rendererController_->startDirectRender(sinkId, std::move(onFrame));
}

void RMediaController::stopRender(std::int32_t rendererId) { rendererController_->stopRender(rendererId); }

bool RMediaController::draw(std::int32_t rendererId, render::DrawTarget target, std::int32_t c0, std::int32_t c1,
                            std::int32_t c2, std::int32_t c3) {
    return rendererController_->draw(rendererId, target, c0, c1, c2, c3);
}

void RMediaController::injectFrame(void* frame) { deviceController_->injectFrame(frame); }

int RMediaController::externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                                  int delayMs) {
    return deviceController_->externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs);
}

int RMediaController::externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) {
    return deviceController_->externalPlayoutGetData(buffer, samplingRateHz, delayMs, length);
}

}  // namespace tlv::media
