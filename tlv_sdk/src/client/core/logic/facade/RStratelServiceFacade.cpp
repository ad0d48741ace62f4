/*
 * Routes service calls to the media controller, the scope connections manager, the configuration
 * and events tracking, turning keys, records and callbacks into the forms those parts take. init
 * has to run before calls that use the controller or the manager, and release drops both, so such
 * calls belong between the two. Calls on the devices go through deviceController(), which throws
 * rather than return null, and failures reach the caller as exceptions. Notifications run the
 * other way: the controller and the video sinks call the facade's listener methods, which post
 * events to the logic thread for the plug-in listeners.
 */
#include "tlv_sdk/src/client/core/logic/facade/RStratelServiceFacade.h"

#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/devices/DeviceController.h"
#include "tlv_sdk/src/client/core/media/screen/ScreenCapture.h"
#include "tlv_sdk/src/common/CpuInfo.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::logic {

namespace {

// First section of the keys that address the service as a whole. Another first section is taken as
// a scope id, so a scope with the id "global" cannot be reached by key.
constexpr const char* kGlobalSection = "global";
constexpr const char* kAudioEnabledKey = "audioEnabled";

// Takes the length from the record instead of looking for a terminator, so the text need not end
// in a null character.
std::string textOf(const char* text, std::uint32_t length) { return std::string(text, length); }

// Puts a dot between sections: {"a", "b", "c"} gives "a.b.c", and an empty list gives an empty
// string. The dot depends on key being non-empty, so {"", "b"} gives "b".
std::string joined(const std::vector<std::string>& sections) {
    std::string key;
    for (const auto& section : sections) {
        key += (key.empty() ? "" : ".") + section;
    }
    return key;
}

}  // namespace

// Only stores what it is given. The controller and the manager have to wait for init, because
// weak_from_this() yields an empty pointer until a shared_ptr owns the object.
RStratelServiceFacade::RStratelServiceFacade(std::shared_ptr<ScopeConnectionFactory> connectionFactory,
                                             std::shared_ptr<utils::TaskProcessor> logicThread,
                                             std::shared_ptr<ServiceConfig> config)
    : connectionFactory_(std::move(connectionFactory)),
      logicThread_(std::move(logicThread)),
      config_(std::move(config)) {
    // A virtual call made in a constructor runs this class's own getVersion, which reads no
    // member.
    TLV_LOG_NOTE("Creating service facade of version " << getVersion());
}

// Does not call release, so the owner has to do that first if connections and the camera are to be
// closed in order.
RStratelServiceFacade::~RStratelServiceFacade() = default;

// The controller gets only a weak pointer to the facade, so the two do not keep each other alive.
void RStratelServiceFacade::init(const MediaControllerFactory& makeMediaController) {
    mediaController_ = makeMediaController(weak_from_this(), logicThread_);
    // The manager works with the same listener list as the facade, so a listener added later is
    // known to both.
    scopes_ = std::make_shared<ScopeConnectionsManager>(listeners_, schedulerOf(logicThread_));
    scopes_->setEventsTracking(&eventsTracking_);
}

// Splits the key into its owner and the rest. For example {"scope7", "a", "b"} sets property "a.b"
// of scope "scope7", while {"global", "service", "a"} goes to setGlobalValue as {"service", "a"}.
void RStratelServiceFacade::setCustomValue(const std::vector<std::string>& keySections, const std::string& value) {
    // Two sections are the least that name an owner and a property. The check also keeps rest from
    // being empty, which setGlobalValue relies on when it calls front().
    if (keySections.size() < 2) {
        throw LogicException("Parameter key is empty", error_code::kInvalidArgument);
    }
    const std::vector<std::string> rest(keySections.begin() + 1, keySections.end());
    if (keySections.front() == kGlobalSection) {
        setGlobalValue(rest, value);
    } else {
        scopes_->setScopeProperty(keySections.front(), joined(rest), value);
    }
}

// Expects the key without its leading "global" and with at least one section. An unknown section
// is logged and dropped, so the caller gets no error for it.
void RStratelServiceFacade::setGlobalValue(const std::vector<std::string>& globalKey, const std::string& value) {
    const std::string& section = globalKey.front();
    // Accepted without effect; the early return keeps it from reaching the warning below.
    if (section == "mark") {
        return;
    }
    if (section == "dev") {
        const std::string deviceKey = popSubkey(globalKey);
        // Audio is switched in the scope connections manager and not in the device controller, so
        // this one key is held back from setByKey.
        if (deviceKey != kAudioEnabledKey) {
            deviceController()->setByKey(deviceKey, value);
        } else if (value == "1") {
            scopes_->enableAudio();
        } else {
            // Reached for every value other than "1", so "0", "true" and an empty string all
            // disable audio.
            scopes_->disableAudio();
        }
    } else if (section == "service") {
        config_->set(popSubkey(globalKey), value);
    } else {
        TLV_LOG_WARN("Got unhandled global property: " << kGlobalSection << "." << joined(globalKey));
    }
}

// Takes keys of the same shape as setCustomValue. Among the global sections only "dev" is read;
// the others give an empty string, which a caller cannot tell from a value that is itself empty.
std::string RStratelServiceFacade::getCustomValue(const std::vector<std::string>& keySections) {
    if (keySections.size() < 2) {
        throw LogicException("Parameter key is empty", error_code::kInvalidArgument);
    }
    const std::vector<std::string> rest(keySections.begin() + 1, keySections.end());
    if (keySections.front() != kGlobalSection) {
        return scopes_->getScopeProperty(keySections.front(), joined(rest));
    }
    // Configuration values cannot be read back this way.
    return rest.front() == "dev" ? deviceController()->getByKey(popSubkey(rest)) : std::string();
}

std::string RStratelServiceFacade::getVersion() { return utils::getClientVersion(); }

void RStratelServiceFacade::addPluginEventListener(std::shared_ptr<PluginEventListener> listener) {
    listeners_->add(std::move(listener));
}

// Listeners stay registered until the facade goes.
void RStratelServiceFacade::removePluginEventListener(std::shared_ptr<PluginEventListener>) {}

// Replaces whatever sources held and returns a reference to that same object. The result is an
// array even when no source is found.
Json::Value& RStratelServiceFacade::getScreenCaptureSources(Json::Value& sources, std::int32_t nativeWidth) {
    const auto capture = mediaController_->getScreenCapture();
    const media::ScreenSources found = capture->getSources();
    // Thumbnails are requested for the list just fetched, so that the two can be matched by id
    // below.
    const media::ScreenThumbnails thumbnails = capture->getThumbnails(found, nativeWidth);
    sources = Json::Value(Json::arrayValue);
    for (const auto& [id, title] : found) {
        const auto thumbnail = thumbnails.find(id);
        // A source without a thumbnail is left out: 3 sources with thumbnails for 2 of them give
        // an array of 2.
        if (thumbnail == thumbnails.end()) {
            continue;
        }
        Json::Value source;
        source["id"] = id;
        source["title"] = title;
        source["image"]["base64"] = thumbnail->second.base64;
        source["image"]["width"] = thumbnail->second.width;
        source["image"]["height"] = thumbnail->second.height;
        sources.append(source);
    }
    return sources;
}

// Asks the media controller anew on each call instead of keeping the result, and turns a null into
// a MediaException, so callers can use what they get without a check.
std::shared_ptr<media::DeviceController> RStratelServiceFacade::deviceController() {
    auto devices = mediaController_->getDeviceController();
    if (!devices) {
        throw media::MediaException("The media devices are not available", error_code::kInternal);
    }
    return devices;
}

std::map<std::string, std::string> RStratelServiceFacade::getVideoCaptureDeviceNames() {
    return deviceController()->getVideoCaptureDeviceNames();
}

void RStratelServiceFacade::setVideoCaptureDevice(const std::string& deviceId) {
    deviceController()->setVideoCaptureDevice(deviceId);
}

std::string RStratelServiceFacade::getVideoCaptureDevice() { return deviceController()->getVideoCaptureDevice(); }

std::vector<media::ListedAudioDevice> RStratelServiceFacade::getAudioCaptureDeviceNames() {
    return deviceController()->getAudioCaptureDeviceNames();
}

// When the device cannot be set, the scope connections are notified first and the exception then
// goes on to the caller. On success no notice is sent from here.
void RStratelServiceFacade::setAudioCaptureDevice(std::int32_t index) {
    try {
        // A missing device controller also throws a MediaException, so it takes the same path as a
        // failure to set the device. Exceptions of other types pass by without the notice.
        deviceController()->setAudioCaptureDevice(index);
    } catch (const media::MediaException&) {
        scopes_->notifyAudioCaptureDeviceChanged();
        throw;
    }
}

std::int32_t RStratelServiceFacade::getAudioCaptureDevice() { return deviceController()->getAudioCaptureDevice(); }

std::vector<media::ListedAudioDevice> RStratelServiceFacade::getAudioOutputDeviceNames() {
    return deviceController()->getAudioOutputDeviceNames();
}

// Treats a failure as setAudioCaptureDevice does, but with the notice for the output device.
void RStratelServiceFacade::setAudioOutputDevice(std::int32_t index) {
    try {
        deviceController()->setAudioOutputDevice(index);
    } catch (const media::MediaException&) {
        scopes_->notifyAudioOutputDeviceChanged();
        throw;
    }
}

std::int32_t RStratelServiceFacade::getAudioOutputDevice() { return deviceController()->getAudioOutputDevice(); }

// Sets up the sink first and the camera second, and undoes the sink if no camera can be had. While
// the preview is running another call changes nothing and returns the same sink id.
std::string RStratelServiceFacade::startLocalVideo() {
    if (!localVideoSink_) {
        localVideoSink_ = mediaController_->createVideoSink();
        if (!localVideoSink_) {
            throw media::MediaException("No video sink can be made for the local preview", error_code::kInternal);
        }
        // The sink reports size changes to onFrameSizeChanged; the weak pointer keeps it from
        // holding the facade alive.
        localVideoSink_->setFrameResizeListener(weak_from_this());
    }
    if (!localVideoCapture_) {
        auto camera = mediaController_->getCamera();
        if (!camera) {
            // Drops the sink made above, so that a failed start leaves no sink behind without a
            // camera feeding it.
            localVideoSink_.reset();
            throw media::MediaException("No video capture device available or device hasn't been set yet.",
                                        error_code::kNoCamera);
        }
        try {
            // Paired with the release() in stopLocalVideo. The camera is stored only after this
            // succeeds, so stopLocalVideo cannot release one that was never acquired.
            camera->acquire();
        } catch (const media::MediaException&) {
            localVideoSink_.reset();
            throw;
        }
        // Attached after acquire, so the failure path above has no receiver to remove.
        camera->addFrameReceiver(localVideoSink_);
        localVideoCapture_ = std::move(camera);
    }
    return localVideoSink_->id();
}

// Detaches the sink before giving the camera back, the reverse of the start. It does nothing when
// no preview is running, which lets release call it unconditionally.
void RStratelServiceFacade::stopLocalVideo() {
    if (localVideoCapture_ && localVideoSink_) {
        localVideoCapture_->removeFrameReceiver(localVideoSink_);
        localVideoCapture_->release();
    }
    localVideoCapture_.reset();
    localVideoSink_.reset();
}

void RStratelServiceFacade::publish(const std::string& scopeId, const std::string& mediaType,
                                    const std::map<std::string, std::string>& options) {
    scopes_->publish(scopeId, mediaType, options);
}

void RStratelServiceFacade::unpublish(const std::string& scopeId, const std::string& mediaType) {
    scopes_->unpublish(scopeId, mediaType);
}

void RStratelServiceFacade::reconfigureVideo(const std::string& scopeId,
                                             std::shared_ptr<const media::VideoStreamSettings> videoStream) {
    scopes_->reconfigureVideo(scopeId, std::move(videoStream));
}

std::int32_t RStratelServiceFacade::getSpeakersVolume() { return deviceController()->getSpeakersVolume(); }

void RStratelServiceFacade::setSpeakersVolume(std::int32_t volume) { deviceController()->setSpeakersVolume(volume); }

std::int32_t RStratelServiceFacade::getMicrophoneVolume() { return deviceController()->getMicrophoneVolume(); }

void RStratelServiceFacade::setMicrophoneVolume(std::int32_t volume) {
    deviceController()->setMicrophoneVolume(volume);
}

// Goes straight to the media controller, so unlike the volume calls it does not depend on the
// device controller check.
void RStratelServiceFacade::monitorMicActivity(bool enabled) { mediaController_->monitorMicActivity(enabled); }

void RStratelServiceFacade::monitorSpeechActivity(const std::string& scopeId, bool enabled) {
    scopes_->monitorSpeechActivity(scopeId, enabled);
}

void RStratelServiceFacade::startMeasuringStatistics(const std::string& scopeId, std::int32_t intervalSeconds) {
    scopes_->startMeasuringStatistics(scopeId, intervalSeconds);
}

void RStratelServiceFacade::stopMeasuringStatistics(const std::string& scopeId) {
    scopes_->stopMeasuringStatistics(scopeId);
}

void RStratelServiceFacade::playTestSound(const std::string& path) { deviceController()->playTestSound(path); }

std::string RStratelServiceFacade::getLogFileTag() { return logging::getLogTag(); }

Json::Value& RStratelServiceFacade::getHostCpuDetails(Json::Value& details) {
    details = utils::cpuInfoToJson(*utils::createCpuInfo());
    return details;
}

// The 0 means only that the manager took the message without throwing; it does not confirm
// delivery.
std::int32_t RStratelServiceFacade::sendMessage(const std::string& scopeId, const std::string& message,
                                                std::optional<std::int64_t> recipientId) {
    scopes_->sendMessage(scopeId, message, recipientId);
    return 0;
}

void RStratelServiceFacade::setApplicationId(std::int64_t applicationId) { applicationId_ = applicationId; }

// Replaces the whole settings and blanks the credentials, so setProxyCredentials has to be called
// again after each change of server. Nothing is contacted here: the values are read by later
// connect and networkTest calls.
std::int32_t RStratelServiceFacade::setProxyServer(const std::string& proxyType, const std::string& host,
                                                   std::uint16_t port) {
    proxy_ = netio::ProxySettings{proxyType, host, port, "", ""};
    return 0;
}

void RStratelServiceFacade::setProxyCredentials(const std::string& userName, const std::string& password) {
    // The credentials live inside proxy_, so a server entry has to exist to hold them.
    if (!proxy_) {
        throw LogicException("setProxyCredentials() must be called after setProxyServer()",
                             error_code::kInvalidArgument);
    }
    proxy_->username = userName;
    proxy_->password = password;
}

void RStratelServiceFacade::fetchConfig(const std::string& url) {
    TLV_LOG_NOTE("Fetching configuration from URL: " << url);
    config_->fetch(url);
}

void RStratelServiceFacade::setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& userIds,
                                              MediaType mediaType) {
    scopes_->setAllowedSenders(scopeId, userIds, mediaType);
}

// The controller's parameter is not const, hence the cast. The result is a fixed 0 and says
// nothing about what became of the frame.
int RStratelServiceFacade::injectFrame(const TLVVideoFrame* frame) {
    mediaController_->injectFrame(const_cast<TLVVideoFrame*>(frame));
    return 0;
}

int RStratelServiceFacade::externalRecordingInsertData(const std::int16_t* samples, int sampleCount,
                                                       int samplingRateHz, int delayMs) {
    return mediaController_->externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs);
}

int RStratelServiceFacade::externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs,
                                                  int* sampleCount) {
    // The controller reports the length through a reference, while a caller may pass a null
    // sampleCount, so a local takes the value first.
    int length = 0;
    const int result = mediaController_->externalPlayoutGetData(buffer, samplingRateHz, delayMs, length);
    if (sampleCount != nullptr) {
        *sampleCount = length;
    }
    return result;
}

// Closes connections, the network test and the preview before dropping the controller and the
// manager. Operations that use either of them must not be called afterwards.
void RStratelServiceFacade::release() {
    if (!scopes_) {
        return;
    }
    // Drops the pending completions uncalled. Clearing them first means that a deferred disconnect
    // which still fires finds no entry and answers nothing.
    deferredDisconnects_.clear();
    scopes_->disconnectAll();
    stopNetworkTest();
    stopLocalVideo();
    mediaController_.reset();
    // Reset last, since a null scopes_ is what makes a second release return at once.
    scopes_.reset();
}

// Reads applicationId_ at this moment, so setApplicationId has to come first; otherwise the
// tracker is configured with -1.
void RStratelServiceFacade::startEventsTracking(const std::string& path) {
    eventsTracking_.configure(applicationId_, config_);
    eventsTracking_.init(path);
}

std::string RStratelServiceFacade::getEventsChecksum() { return eventsTracking_.checksum(); }

void RStratelServiceFacade::flushEvents(const std::string& signature, std::int64_t expiryTimestamp,
                                        OutcomeCompletion done) {
    // Turns the tracker's optional failure into one outcome: a failure is passed on as it is, and
    // no failure becomes an empty JSON value.
    eventsTracking_.flush(signature, expiryTimestamp, [done](const std::optional<StratelException>& failure) {
        done(failure ? CallOutcome(*failure) : CallOutcome(Json::Value()));
    });
}

void RStratelServiceFacade::trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) {
    eventsTracking_.trackEvent(type, attributes);
}

int RStratelServiceFacade::startRender(const media::RenderRecord& request) {
    const TLVRenderCallback callback = request.callback;
    void* const opaque = request.callbackOpaque;
    // The lambda holds copies of the callback and its opaque pointer, so it does not refer back to
    // the request record after this call. What opaque points to stays the host's to keep alive.
    return mediaController_->startRender(textOf(request.sinkId, request.sinkIdLength),
                                         textOf(request.filter, request.filterLength), request.flag, request.value,
                                         [callback, opaque]() {
                                             // A null callback is allowed and the notification is
                                             // then dropped.
                                             if (callback != nullptr) {
                                                 callback(opaque, 0);
                                             }
                                         });
}

// Wraps the host's frame callback so that each frame view is handed over in the host's own
// structure. As in startRender, the callback and its opaque pointer are copied out of the request.
int RStratelServiceFacade::startDirectRender(const media::DirectRenderRecord& request) {
    const TLVFrameCallback callback = request.frameCallback;
    void* const opaque = request.frameOpaque;
    return mediaController_->startDirectRender(
        textOf(request.sinkId, request.sinkIdLength), [callback, opaque](const render::FrameView& view) {
            if (callback == nullptr) {
                return;
            }
            // Lives only for the duration of the callback, and its plane entries are pointers, not
            // copies of the pixels. A host that needs the frame later has to copy the data.
            TLVVideoFrame frame{view.format, view.width, view.height, {}, {}};
            // All four entries are copied whatever the format, so the view has to supply four
            // strides and four planes.
            for (int plane = 0; plane < 4; ++plane) {
                frame.stride[plane] = view.strides[plane];
                frame.plane[plane] = view.planes[plane];
            }
            callback(opaque, &frame);
        });
}

void RStratelServiceFacade::stopRender(int rendererId) { mediaController_->stopRender(rendererId); }

// Reorders the host's values: the one at index 5 goes first, then index 4 as the draw target, then
// indexes 0 to 3 in their order.
bool RStratelServiceFacade::draw(const TLVDrawRequest& request) {
    const auto& v = request.values;
    return mediaController_->draw(v[5], static_cast<render::DrawTarget>(v[4]), v[0], v[1], v[2], v[3]);
}

void RStratelServiceFacade::postToListeners(PluginEventDispatcher::Event event) {
    // Holds the facade weakly, so a queued event does not prolong its life. If the facade still
    // exists when the task runs, the lock keeps it alive until the dispatch is over.
    logicThread_->post([self = weak_from_this(), event = std::move(event)]() {
        if (const auto facade = self.lock()) {
            facade->listeners_->dispatch(event);
        }
    });
}

// The level is captured by value, because the event runs after this method has returned.
void RStratelServiceFacade::onMicActivity(int level) {
    postToListeners([level](const std::shared_ptr<PluginEventListener>& listener) { listener->onMicActivity(level); });
}

// The listeners have no event for these.
void RStratelServiceFacade::onSpeakerActivity(int) {}
void RStratelServiceFacade::onNotice(int) {}

void RStratelServiceFacade::onMicGain(int volume) {
    postToListeners([volume](const std::shared_ptr<PluginEventListener>& listener) { listener->onMicGain(volume); });
}

void RStratelServiceFacade::onDeviceListChanged(bool audioInChanged, bool audioOutChanged, bool videoInChanged) {
    postToListeners([=](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onDeviceListChanged(audioInChanged, audioOutChanged, videoInChanged);
    });
}

// The sink id moves from the last argument to the first. It is copied into the event, since the
// string referred to may be gone by the time the logic thread runs it.
void RStratelServiceFacade::onFrameSizeChanged(int width, int height, const std::string& sinkId) {
    postToListeners([=](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onVideoFrameSizeChanged(sinkId, width, height);
    });
}

}  // namespace tlv::logic
