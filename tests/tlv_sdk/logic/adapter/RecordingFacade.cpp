/*
 * Plays the facade for adapter tests: operations write their name and arguments to a journal as
 * one line of text and return fixed answers, with no media or network behind them. Nearly all go
 * through called(), which journals first and then throws if failNext() has set up an error for
 * that name. Completions and the listener are kept in members for the test to use, and are stored
 * before the journal entry, so a test that has seen the entry can rely on them. Setters do not
 * change what the getters return.
 */
#include "tests/tlv_sdk/logic/adapter/RecordingFacade.h"

namespace tlv::test {

namespace {

// The separator goes in once there is text before it: "a" and "b" with "|" give "a|b", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// Only these fields reach the journal, for example "scope=s1 url=u user=7 video=640x480"; a
// difference in other fields of the description does not show there.
std::string description(const logic::ConnectionDescription& d) {
    return "scope=" + d.scopeId + " url=" + d.url + " user=" + std::to_string(d.authDetails.userId) +
           " video=" + std::to_string(d.videoStream.maxWidth) + "x" + std::to_string(d.videoStream.maxHeight);
}

}  // namespace

// The operation must be spelled exactly as the method passes it to called(). One error waits per
// name: a second failNext() for the same name replaces the first, while errors for different names
// wait side by side.
void RecordingFacade::failNext(const std::string& operation, const StratelException& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.insert_or_assign(operation, error);
}

// Journals before looking for an error, so a call that fails is recorded too. Without arguments
// the entry is the bare name, with no trailing space. Methods call this before they fill in
// results, so a thrown error leaves the caller's output arguments untouched.
void RecordingFacade::called(const std::string& operation, const std::string& arguments) {
    journal.add(arguments.empty() ? operation : operation + " " + arguments);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto failure = failures_.find(operation);
    if (failure != failures_.end()) {
        // Copied because erasing the entry destroys the stored error. With the entry gone, the
        // error is thrown once and the next call of that operation succeeds.
        const StratelException error = failure->second;
        failures_.erase(failure);
        throw error;
    }
}

void RecordingFacade::setCustomValue(const std::vector<std::string>& sections, const std::string& value) {
    called("setCustomValue", joined(sections, "|") + " " + value);
}
std::string RecordingFacade::getCustomValue(const std::vector<std::string>& sections) {
    called("getCustomValue", joined(sections, "|"));
    // The answer joins with dots where the journal uses bars: sections "a" and "b" journal
    // "getCustomValue a|b" and return "value of a.b".
    return "value of " + joined(sections, ".");
}
std::string RecordingFacade::getVersion() {
    called("getVersion");
    return "3.0.2.10";
}
void RecordingFacade::addPluginEventListener(std::shared_ptr<logic::PluginEventListener> added) {
    // Kept even when a scripted error makes the call throw.
    listener = std::move(added);
    called("addPluginEventListener");
}
// Only journals: `listener` stays set, so a test can still reach it after removal.
void RecordingFacade::removePluginEventListener(std::shared_ptr<logic::PluginEventListener>) {
    called("removePluginEventListener");
}
// Appends to the caller's value and returns that same reference; sources already in it are kept.
Json::Value& RecordingFacade::getScreenCaptureSources(Json::Value& sources, std::int32_t nativeWidth) {
    called("getScreenCaptureSources", std::to_string(nativeWidth));
    Json::Value source(Json::objectValue);
    source["id"] = "w1";
    sources.append(source);
    return sources;
}
std::map<std::string, std::string> RecordingFacade::getVideoCaptureDeviceNames() {
    called("getVideoCaptureDeviceNames");
    // The map sorts by key, so a caller iterating it meets "usb-1" before "usb-2", the reverse of
    // the order written here.
    return {{"usb-2", "B"}, {"usb-1", "A"}};
}
void RecordingFacade::setVideoCaptureDevice(const std::string& deviceId) { called("setVideoCaptureDevice", deviceId); }
std::string RecordingFacade::getVideoCaptureDevice() {
    called("getVideoCaptureDevice");
    return "usb-1";
}
std::vector<media::ListedAudioDevice> RecordingFacade::getAudioCaptureDeviceNames() {
    called("getAudioCaptureDeviceNames");
    return {{"Built-in", ""}, {"Headset", "usb-headset"}};
}
void RecordingFacade::setAudioCaptureDevice(std::int32_t index) {
    called("setAudioCaptureDevice", std::to_string(index));
}
// Index 1 is "Headset" in the list above, whatever setAudioCaptureDevice was given.
std::int32_t RecordingFacade::getAudioCaptureDevice() {
    called("getAudioCaptureDevice");
    return 1;
}
std::vector<media::ListedAudioDevice> RecordingFacade::getAudioOutputDeviceNames() {
    called("getAudioOutputDeviceNames");
    return {{"Speakers", "speakers"}};
}
void RecordingFacade::setAudioOutputDevice(std::int32_t index) {
    called("setAudioOutputDevice", std::to_string(index));
}
std::int32_t RecordingFacade::getAudioOutputDevice() {
    called("getAudioOutputDevice");
    return 0;
}
std::string RecordingFacade::startLocalVideo() {
    called("startLocalVideo");
    return "preview-1";
}
void RecordingFacade::stopLocalVideo() { called("stopLocalVideo"); }
void RecordingFacade::connect(const logic::ConnectionDescription& d) { called("connect", description(d)); }
void RecordingFacade::disconnect(const std::string& scopeId) { called("disconnect", scopeId); }
// The completion is not called here. The test decides when, and with what outcome, by calling
// `disconnectDone`; a second call replaces the one kept.
void RecordingFacade::deferredDisconnect(const std::string& scopeId, std::int32_t delayMs,
                                         logic::OutcomeCompletion done) {
    disconnectDone = std::move(done);  // kept before the call is journalled, which tests wait for
    called("deferredDisconnect", scopeId + " " + std::to_string(delayMs));
}
void RecordingFacade::cancelDeferredDisconnect(const std::string& scopeId) {
    called("cancelDeferredDisconnect", scopeId);
}
void RecordingFacade::networkTest(const logic::ConnectionDescription& d, logic::NetworkTestCompletion done) {
    // Stored ahead of the journal entry for the same reason as in deferredDisconnect.
    networkTestDone = std::move(done);
    called("networkTest", description(d));
}
void RecordingFacade::publish(const std::string& scopeId, const std::string& mediaType,
                              const std::map<std::string, std::string>& options) {
    std::vector<std::string> entries;
    // Options come in key order, so the entry does not depend on how the map was filled: b=2 and
    // a=1 are written as "{a=1,b=2}".
    for (const auto& [key, value] : options) {
        entries.push_back(key + "=" + value);
    }
    called("publish", scopeId + " " + mediaType + " {" + joined(entries, ",") + "}");
}
void RecordingFacade::unpublish(const std::string& scopeId, const std::string& mediaType) {
    called("unpublish", scopeId + " " + mediaType);
}
// `video` must not be null, since its fields are read for the entry, as in "s1 1280x720@30".
void RecordingFacade::reconfigureVideo(const std::string& scopeId,
                                       std::shared_ptr<const media::VideoStreamSettings> video) {
    called("reconfigureVideo", scopeId + " " + std::to_string(video->maxWidth) + "x" + std::to_string(video->maxHeight) +
                                   "@" + std::to_string(video->maxFps));
}
std::int32_t RecordingFacade::getSpeakersVolume() {
    called("getSpeakersVolume");
    return 80;
}
void RecordingFacade::setSpeakersVolume(std::int32_t volume) { called("setSpeakersVolume", std::to_string(volume)); }
std::int32_t RecordingFacade::getMicrophoneVolume() {
    called("getMicrophoneVolume");
    return 60;
}
void RecordingFacade::setMicrophoneVolume(std::int32_t volume) {
    called("setMicrophoneVolume", std::to_string(volume));
}
void RecordingFacade::monitorMicActivity(bool enabled) { called("monitorMicActivity", enabled ? "on" : "off"); }
void RecordingFacade::monitorSpeechActivity(const std::string& scopeId, bool enabled) {
    called("monitorSpeechActivity", scopeId + (enabled ? " on" : " off"));
}
void RecordingFacade::startMeasuringStatistics(const std::string& scopeId, std::int32_t intervalSeconds) {
    called("startMeasuringStatistics", scopeId + " " + std::to_string(intervalSeconds));
}
void RecordingFacade::stopMeasuringStatistics(const std::string& scopeId) {
    called("stopMeasuringStatistics", scopeId);
}
void RecordingFacade::playTestSound(const std::string& path) {
    // An empty path is written out as "(default)"; otherwise the entry would be the bare name,
    // with nothing to show which sound was asked for.
    called("playTestSound", path.empty() ? "(default)" : path);
}
std::string RecordingFacade::getLogFileTag() {
    called("getLogFileTag");
    return "tag-1";
}
Json::Value& RecordingFacade::getHostCpuDetails(Json::Value& details) {
    called("getHostCpuDetails");
    details["cores"] = 8;
    return details;
}
std::int32_t RecordingFacade::sendMessage(const std::string& scopeId, const std::string& message,
                                          std::optional<std::int64_t> recipientId) {
    // The test is for presence, not value: a recipient of 0 is journalled as "0", and only an
    // absent one as "(all)".
    called("sendMessage", scopeId + " " + message + " " + (recipientId ? std::to_string(*recipientId) : "(all)"));
    return 0;
}
void RecordingFacade::setApplicationId(std::int64_t applicationId) {
    called("setApplicationId", std::to_string(applicationId));
}
std::int32_t RecordingFacade::setProxyServer(const std::string& proxyType, const std::string& host,
                                             std::uint16_t port) {
    called("setProxyServer", proxyType + " " + host + " " + std::to_string(port));
    return 0;
}
void RecordingFacade::setProxyCredentials(const std::string& userName, const std::string& password) {
    called("setProxyCredentials", userName + " " + password);
}
void RecordingFacade::fetchConfig(const std::string& url) { called("fetchConfig", url); }
void RecordingFacade::setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& userIds,
                                        MediaType mediaType) {
    std::vector<std::string> ids;
    // The set yields ids in ascending numeric order, so 10 and 9 are written as "{9,10}"; an empty
    // set gives "{}".
    for (const std::int64_t id : userIds) {
        ids.push_back(std::to_string(id));
    }
    called("setAllowedSenders", scopeId + " {" + joined(ids, ",") + "} " + mediaTypeToString(mediaType));
}
int RecordingFacade::injectFrame(const TLVVideoFrame*) {
    called("injectFrame");
    return 0;
}
// Only the numbers are journalled; the samples themselves are not read.
int RecordingFacade::externalRecordingInsertData(const std::int16_t*, int sampleCount, int samplingRateHz, int delayMs) {
    called("externalRecordingInsertData", std::to_string(sampleCount) + " " + std::to_string(samplingRateHz) + " " +
                                              std::to_string(delayMs));
    return 0;
}
// Reports 160 samples whatever the rate, and leaves the buffer as the caller passed it.
// `sampleCount` must not be null.
int RecordingFacade::externalPlayoutGetData(std::int16_t*, int samplingRateHz, int delayMs, int* sampleCount) {
    called("externalPlayoutGetData", std::to_string(samplingRateHz) + " " + std::to_string(delayMs));
    *sampleCount = 160;
    return 0;
}
void RecordingFacade::release() { called("release"); }
void RecordingFacade::startEventsTracking(const std::string& path) { called("startEventsTracking", path); }
std::string RecordingFacade::getEventsChecksum() {
    called("getEventsChecksum");
    return "c0ffee";
}
void RecordingFacade::flushEvents(const std::string& signature, std::int64_t expiryTimestamp,
                                  logic::OutcomeCompletion done) {
    // Kept for the test to complete, and stored first as with the other completions.
    flushDone = std::move(done);
    called("flushEvents", signature + " " + std::to_string(expiryTimestamp));
}
void RecordingFacade::trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : attributes) {
        entries.push_back(key + "=" + value);
    }
    // Goes straight to the journal instead of through called(), so this operation never throws an
    // error set with failNext().
    journal.add("trackEvent " + type + " {" + joined(entries, ",") + "}");
}
int RecordingFacade::startRender(const media::RenderRecord& request) {
    called("startRender", request.sinkId);
    // Differs from the 4 that startDirectRender returns, so a journalled stopRender shows which
    // kind of start its id came from.
    return 3;
}
int RecordingFacade::startDirectRender(const media::DirectRenderRecord& request) {
    called("startDirectRender", request.sinkId);
    return 4;
}
void RecordingFacade::stopRender(int rendererId) { called("stopRender", std::to_string(rendererId)); }
// The request's content is not journalled, and the answer is true unless a scripted error is
// thrown.
bool RecordingFacade::draw(const TLVDrawRequest&) {
    called("draw");
    return true;
}

}  // namespace tlv::test
