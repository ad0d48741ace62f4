/*
 * Stands in for the real service behind the adapter, so tests can check what a request became once
 * its JSON was converted. A test sends requests through the service's entry points, then compares
 * the journal's lines with the ones it expects. The override signatures are what the adapter has
 * to convert to: device indexes, sets of ids, optional recipients. Operations that end later leave
 * their completion in a public field, and the test must see the call in the journal before it uses
 * that field. A failure armed with failNext replaces the next outcome of one operation.
 */
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tests/tlv_sdk/support/CallJournal.h"
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"

namespace tlv::test {

// A service facade that writes each call with its converted arguments into a journal, as
// "<operation> <arguments>", answers fixed values and keeps the completions of the
// operations that finish later, for the test to call from its own thread.
class RecordingFacade : public logic::StratelServiceFacade {
public:
    CallJournal journal;

    // The next call of `operation` throws `error`.
    void failNext(const std::string& operation, const StratelException& error);

    // Takes three values: the test's (3, 0, "") comes back to the requester as the result 3.
    logic::NetworkTestCompletion networkTestDone;
    // One slot for all flushes: a second flushEvents replaces the completion of the first, which
    // then stays unanswered unless the test copied it.
    logic::OutcomeCompletion flushDone;
    // Accepts an exception as well as a JSON value, so the test can end the disconnect either way.
    logic::OutcomeCompletion disconnectDone;
    // The last listener added: the service's own, which writes event documents.
    std::shared_ptr<logic::PluginEventListener> listener;

    // The adapter has already split the dotted key: "global.a.b" arrives as three sections and is
    // journaled as global|a|b.
    void setCustomValue(const std::vector<std::string>& sections, const std::string& value) override;
    std::string getCustomValue(const std::vector<std::string>& sections) override;
    std::string getVersion() override;
    void addPluginEventListener(std::shared_ptr<logic::PluginEventListener> listener) override;
    void removePluginEventListener(std::shared_ptr<logic::PluginEventListener> listener) override;
    Json::Value& getScreenCaptureSources(Json::Value& sources, std::int32_t nativeWidth) override;
    std::map<std::string, std::string> getVideoCaptureDeviceNames() override;
    void setVideoCaptureDevice(const std::string& deviceId) override;
    std::string getVideoCaptureDevice() override;
    std::vector<media::ListedAudioDevice> getAudioCaptureDeviceNames() override;
    void setAudioCaptureDevice(std::int32_t index) override;
    // The facade speaks of device indexes as numbers, while requests and answers carry them as
    // text, such as "1".
    std::int32_t getAudioCaptureDevice() override;
    std::vector<media::ListedAudioDevice> getAudioOutputDeviceNames() override;
    void setAudioOutputDevice(std::int32_t index) override;
    std::int32_t getAudioOutputDevice() override;
    std::string startLocalVideo() override;
    void stopLocalVideo() override;
    void connect(const logic::ConnectionDescription& description) override;
    void disconnect(const std::string& scopeId) override;
    void deferredDisconnect(const std::string& scopeId, std::int32_t delayMs, logic::OutcomeCompletion done) override;
    void cancelDeferredDisconnect(const std::string& scopeId) override;
    void networkTest(const logic::ConnectionDescription& description, logic::NetworkTestCompletion done) override;
    // Option values arrive as text: 0.5 becomes "0.5", true becomes "true" and null an empty
    // string.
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
    // Without a recipient the journal shows "(all)" in place of the id.
    std::int32_t sendMessage(const std::string& scopeId, const std::string& message,
                             std::optional<std::int64_t> recipientId) override;
    void setApplicationId(std::int64_t applicationId) override;
    // A 16-bit port cannot show a bad value, as 65536 would wrap to 0, so the range has to be
    // checked before this call.
    std::int32_t setProxyServer(const std::string& proxyType, const std::string& host, std::uint16_t port) override;
    void setProxyCredentials(const std::string& userName, const std::string& password) override;
    void fetchConfig(const std::string& url) override;
    // The set drops duplicates and sorts, so [1,2,2] is journaled as {1,2}.
    void setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& userIds,
                           MediaType mediaType) override;
    int injectFrame(const TLVVideoFrame* frame) override;
    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz,
                                    int delayMs) override;
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int* sampleCount) override;
    void release() override;
    void startEventsTracking(const std::string& path) override;
    std::string getEventsChecksum() override;
    void flushEvents(const std::string& signature, std::int64_t expiryTimestamp,
                     logic::OutcomeCompletion done) override;
    void trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) override;
    int startRender(const media::RenderRecord& request) override;
    int startDirectRender(const media::DirectRenderRecord& request) override;
    void stopRender(int rendererId) override;
    bool draw(const TLVDrawRequest& request) override;

private:
    // Journals the call, then throws when the test asked for a failure of `operation`.
    void called(const std::string& operation, const std::string& arguments = "");

    // The test arms failures from its own thread while calls may come in on the service's.
    std::mutex mutex_;
    // Keyed by operation, so failures of different operations can wait side by side. The values
    // are plain StratelException objects: what a derived exception adds is lost, but its code and
    // message still reach the answer.
    std::map<std::string, StratelException> failures_;
};

}  // namespace tlv::test
