#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <json/value.h>

#include "tlv_sdk/src/client/core/logic/manager/PluginEventListener.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/media/RenderControl.h"
#include "tlv_sdk/src/client/core/media/audio/ListedAudioDevice.h"
#include "tlv_sdk/src/common/CustomConfigurable.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

// The outcome of one service call: its answer, or the failure to report.
using CallOutcome = std::variant<Json::Value, StratelException>;

// Completions of the operations that finish after they return.
using NetworkTestCompletion = std::function<void(int quality, int errorCode, const std::string& errorMessage)>;
using OutcomeCompletion = std::function<void(const CallOutcome& outcome)>;

// The engine's central logic object: every service method ends in one of its operations,
// which run on the service's logic thread (the render controls and the data pass-throughs
// excepted: they run on the plug-in entry's caller). Properties are set and read by dotted
// key through CustomConfigurable.
class StratelServiceFacade : public CustomConfigurable, public media::IRenderCtrl {
public:
    virtual std::string getVersion() = 0;
    virtual void addPluginEventListener(std::shared_ptr<PluginEventListener> listener) = 0;
    virtual void removePluginEventListener(std::shared_ptr<PluginEventListener> listener) = 0;

    // One object per capturable source with a thumbnail, appended to `sources`.
    virtual Json::Value& getScreenCaptureSources(Json::Value& sources, std::int32_t nativeWidth) = 0;
    virtual std::map<std::string, std::string> getVideoCaptureDeviceNames() = 0;
    virtual void setVideoCaptureDevice(const std::string& deviceId) = 0;
    virtual std::string getVideoCaptureDevice() = 0;
    virtual std::vector<media::ListedAudioDevice> getAudioCaptureDeviceNames() = 0;
    virtual void setAudioCaptureDevice(std::int32_t index) = 0;
    virtual std::int32_t getAudioCaptureDevice() = 0;
    virtual std::vector<media::ListedAudioDevice> getAudioOutputDeviceNames() = 0;
    virtual void setAudioOutputDevice(std::int32_t index) = 0;
    virtual std::int32_t getAudioOutputDevice() = 0;
    // The sink id of the local preview.
    virtual std::string startLocalVideo() = 0;
    virtual void stopLocalVideo() = 0;

    virtual void connect(const ConnectionDescription& description) = 0;
    virtual void disconnect(const std::string& scopeId) = 0;
    // `done` gets null once the scope has been disconnected after the delay, and an error
    // when the disconnect fails or is cancelled or replaced first: it is always called.
    virtual void deferredDisconnect(const std::string& scopeId, std::int32_t delayMs, OutcomeCompletion done) = 0;
    virtual void cancelDeferredDisconnect(const std::string& scopeId) = 0;
    virtual void networkTest(const ConnectionDescription& description, NetworkTestCompletion done) = 0;
    virtual void publish(const std::string& scopeId, const std::string& mediaType,
                         const std::map<std::string, std::string>& options) = 0;
    virtual void unpublish(const std::string& scopeId, const std::string& mediaType) = 0;
    virtual void reconfigureVideo(const std::string& scopeId,
                                  std::shared_ptr<const media::VideoStreamSettings> videoStream) = 0;

    virtual std::int32_t getSpeakersVolume() = 0;
    virtual void setSpeakersVolume(std::int32_t volume) = 0;
    virtual std::int32_t getMicrophoneVolume() = 0;
    virtual void setMicrophoneVolume(std::int32_t volume) = 0;
    virtual void monitorMicActivity(bool enabled) = 0;
    virtual void monitorSpeechActivity(const std::string& scopeId, bool enabled) = 0;
    virtual void startMeasuringStatistics(const std::string& scopeId, std::int32_t intervalSeconds) = 0;
    virtual void stopMeasuringStatistics(const std::string& scopeId) = 0;
    // An empty path plays the default test sound.
    virtual void playTestSound(const std::string& path) = 0;
    virtual std::string getLogFileTag() = 0;
    virtual Json::Value& getHostCpuDetails(Json::Value& details) = 0;
    virtual std::int32_t sendMessage(const std::string& scopeId, const std::string& message,
                                     std::optional<std::int64_t> recipientId) = 0;
    virtual void setApplicationId(std::int64_t applicationId) = 0;
    virtual std::int32_t setProxyServer(const std::string& proxyType, const std::string& host,
                                        std::uint16_t port) = 0;
    virtual void setProxyCredentials(const std::string& userName, const std::string& password) = 0;
    virtual void fetchConfig(const std::string& url) = 0;
    virtual void setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& userIds,
                                   MediaType mediaType) = 0;

    // The plug-in entries' raw media, passed on unread.
    virtual int injectFrame(const TLVVideoFrame* frame) = 0;
    virtual int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                            int delayMs) = 0;
    virtual int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs,
                                       int* sampleCount) = 0;

    // Ends everything the facade runs; called once, on the logic thread, when the service goes.
    virtual void release() = 0;

    virtual void startEventsTracking(const std::string& path) = 0;
    virtual std::string getEventsChecksum() = 0;
    // `done` gets null when there was nothing to upload or the upload succeeded, else the error.
    virtual void flushEvents(const std::string& signature, std::int64_t expiryTimestamp, OutcomeCompletion done) = 0;
    virtual void trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) = 0;
};

}  // namespace tlv::logic
