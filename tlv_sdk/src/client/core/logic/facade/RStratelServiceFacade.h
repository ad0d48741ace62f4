/*
 * Brings media control, scope connections, configuration, proxy settings and events tracking
 * together behind one service interface, and listens to the media controller and the video sinks
 * as well. It is built in two steps: the constructor stores the shared parts, then init makes the
 * controller and the manager. Fields carry state from one call to later ones; the application id
 * and the proxy, for example, are set first and read when a connection is made. The network test
 * and the deferred disconnects keep their completions here until they are finished, cancelled or
 * dropped by release.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"
#include "tlv_sdk/src/client/core/logic/facade/PluginListenerList.h"
#include "tlv_sdk/src/client/core/logic/manager/ScopeConnectionsManager.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnectionFactory.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceConfig.h"
#include "tlv_sdk/src/client/core/logic/service/StdEventsTracking.h"
#include "tlv_sdk/src/client/core/logic/service/StdStreamerResolver.h"
#include "tlv_sdk/src/client/core/media/control/MediaController.h"
#include "tlv_sdk/src/client/core/media/control/MediaControllerEventListener.h"
#include "tlv_sdk/src/common/TaskProcessor.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"

namespace tlv::logic {

// Makes the media controller, given who hears its notifications and the logic thread.
using MediaControllerFactory = std::function<std::shared_ptr<media::MediaController>(
    std::weak_ptr<media::MediaControllerEventListener>, std::shared_ptr<utils::TaskProcessor>)>;

// The service facade over the media controller, the scope connections manager, the service
// configuration and events tracking. Built by createServiceFacade; every operation runs on
// the logic thread except the render controls and the data pass-throughs.
class RStratelServiceFacade : public StratelServiceFacade,
                              public media::MediaControllerEventListener,
                              public render::FrameResizeEventListener,
                              public std::enable_shared_from_this<RStratelServiceFacade> {
public:
    // Has to be followed by init before any call that needs the media controller or the manager.
    RStratelServiceFacade(std::shared_ptr<ScopeConnectionFactory> connectionFactory,
                          std::shared_ptr<utils::TaskProcessor> logicThread, std::shared_ptr<ServiceConfig> config);
    ~RStratelServiceFacade() override;

    // The second construction step, once the facade is shared: makes the media controller
    // and the scope connections manager.
    void init(const MediaControllerFactory& makeMediaController);

    // The first section is "global" or a scope id, and at least one more has to follow; a shorter
    // key throws a LogicException.
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;
    std::string getCustomValue(const std::vector<std::string>& keySections) override;
    std::string getVersion() override;
    void addPluginEventListener(std::shared_ptr<PluginEventListener> listener) override;
    void removePluginEventListener(std::shared_ptr<PluginEventListener> listener) override;

    // Writes into the caller's sources and returns a reference to it, so the result lives no
    // longer than that object.
    Json::Value& getScreenCaptureSources(Json::Value& sources, std::int32_t nativeWidth) override;
    std::map<std::string, std::string> getVideoCaptureDeviceNames() override;
    void setVideoCaptureDevice(const std::string& deviceId) override;
    std::string getVideoCaptureDevice() override;
    std::vector<media::ListedAudioDevice> getAudioCaptureDeviceNames() override;
    void setAudioCaptureDevice(std::int32_t index) override;
    std::int32_t getAudioCaptureDevice() override;
    std::vector<media::ListedAudioDevice> getAudioOutputDeviceNames() override;
    void setAudioOutputDevice(std::int32_t index) override;
    std::int32_t getAudioOutputDevice() override;
    // Returns the preview sink's id, which stays the same on repeated calls until stopLocalVideo.
    // Throws a MediaException when no sink or camera can be had.
    std::string startLocalVideo() override;
    void stopLocalVideo() override;

    // Returns only when the scope is connected and registered, and otherwise throws, so it takes
    // no completion. The application id and the proxy have to be set beforehand to count.
    void connect(const ConnectionDescription& description) override;
    void disconnect(const std::string& scopeId) override;
    // done gets a success once the scope is disconnected, or a failure if the request is cancelled
    // or replaced. release drops it uncalled.
    void deferredDisconnect(const std::string& scopeId, std::int32_t delayMs, OutcomeCompletion done) override;
    void cancelDeferredDisconnect(const std::string& scopeId) override;
    // One test at a time: another request throws until the first has finished. The description's
    // scope id has to be empty.
    void networkTest(const ConnectionDescription& description, NetworkTestCompletion done) override;
    void publish(const std::string& scopeId, const std::string& mediaType,
                 const std::map<std::string, std::string>& options) override;
    void unpublish(const std::string& scopeId, const std::string& mediaType) override;
    void reconfigureVideo(const std::string& scopeId,
                          std::shared_ptr<const media::VideoStreamSettings> videoStream) override;

    std::int32_t getSpeakersVolume() override;
    void setSpeakersVolume(std::int32_t volume) override;
    std::int32_t getMicrophoneVolume() override;
    void setMicrophoneVolume(std::int32_t volume) override;
    void monitorMicActivity(bool enabled) override;
    void monitorSpeechActivity(const std::string& scopeId, bool enabled) override;
    void startMeasuringStatistics(const std::string& scopeId, std::int32_t intervalSeconds) override;
    void stopMeasuringStatistics(const std::string& scopeId) override;
    void playTestSound(const std::string& path) override;
    std::string getLogFileTag() override;
    Json::Value& getHostCpuDetails(Json::Value& details) override;
    std::int32_t sendMessage(const std::string& scopeId, const std::string& message,
                             std::optional<std::int64_t> recipientId) override;
    void setApplicationId(std::int64_t applicationId) override;
    std::int32_t setProxyServer(const std::string& proxyType, const std::string& host, std::uint16_t port) override;
    void setProxyCredentials(const std::string& userName, const std::string& password) override;
    void fetchConfig(const std::string& url) override;
    void setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& userIds,
                           MediaType mediaType) override;

    int injectFrame(const TLVVideoFrame* frame) override;
    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                    int delayMs) override;
    // sampleCount may be null when the caller does not need the length.
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int* sampleCount) override;

    // Further calls return at once, as does a call made before init.
    void release() override;

    void startEventsTracking(const std::string& path) override;
    std::string getEventsChecksum() override;
    // done is called from the tracker's own completion, not before this method's work is handed
    // over.
    void flushEvents(const std::string& signature, std::int64_t expiryTimestamp, OutcomeCompletion done) override;
    void trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) override;

    int startRender(const media::RenderRecord& request) override;
    int startDirectRender(const media::DirectRenderRecord& request) override;
    void stopRender(int rendererId) override;
    bool draw(const TLVDrawRequest& request) override;

    // On the device and rendering threads: each is handed to the listeners on the logic thread.
    void onMicActivity(int level) override;
    void onSpeakerActivity(int level) override;
    void onMicGain(int volume) override;
    void onDeviceListChanged(bool audioInChanged, bool audioOutChanged, bool videoInChanged) override;
    void onNotice(int value) override;
    // Serves the local preview's sink and the scope connections, which are all given the facade as
    // their resize listener.
    void onFrameSizeChanged(int width, int height, const std::string& sinkId) override;

private:
    // Does not return null: it throws a MediaException when there is no device controller.
    std::shared_ptr<media::DeviceController> deviceController();
    // globalKey comes without the leading "global" and must not be empty.
    void setGlobalValue(const std::vector<std::string>& globalKey, const std::string& value);
    // Hands the event to the listeners on the logic thread, unless the facade is gone by then.
    void postToListeners(PluginEventDispatcher::Event event);
    // Returns once an attempt succeeded; throws the failure that ends the attempts.
    void connectWithRetries(ScopeConnection& connection, StdStreamerResolver& resolver, bool resolved);
    // Passes the result to the waiting completion and then closes the test connection.
    void finishNetworkTest(int quality, int errorCode, const std::string& errorMessage);
    // Closes the test connection without reporting a result; does nothing to a connection when
    // none is held.
    void stopNetworkTest();
    // The completion of the scope's pending deferred disconnect, now no longer pending; empty
    // when none is pending.
    OutcomeCompletion takeDeferredDisconnect(const std::string& scopeId);

    // Shared with the scope connections manager, so events from either side reach the same
    // listeners.
    const std::shared_ptr<PluginListenerList> listeners_ = std::make_shared<PluginListenerList>();
    // The acquired preview camera, null while no preview is running. It is held together with
    // localVideoSink_, and stopLocalVideo needs both to detach and release.
    std::shared_ptr<media::Camera> localVideoCapture_;
    // Null before init and after release.
    std::shared_ptr<media::MediaController> mediaController_;
    std::shared_ptr<media::VideoSink> localVideoSink_;
    const std::shared_ptr<ScopeConnectionFactory> connectionFactory_;
    // Null before init and after release, which release uses as its sign that nothing is left to
    // do.
    std::shared_ptr<ScopeConnectionsManager> scopes_;
    // Besides running operations, it carries listener events and network test results back to the
    // facade's thread.
    const std::shared_ptr<utils::TaskProcessor> logicThread_;
    // Stays -1 until setApplicationId is called.
    std::int64_t applicationId_ = -1;
    // Empty until setProxyServer is called; read at the start of each connect and networkTest.
    std::optional<netio::ProxySettings> proxy_;
    const std::shared_ptr<ServiceConfig> config_;
    // Non-null while a test is in progress, which is what makes networkTest refuse a second one.
    std::shared_ptr<NetQTestConn> networkTestConnection_;
    // Set right after networkTestConnection_ and moved out before it is called.
    NetworkTestCompletion networkTestDone_;
    // Completions of the deferred disconnects not yet carried out, by scope id.
    std::map<std::string, OutcomeCompletion> deferredDisconnects_;
    // Handed out as a plain pointer to the manager, the resolvers and the connections, so it has
    // to outlive their use of it.
    StdEventsTracking eventsTracking_;
};

}  // namespace tlv::logic
