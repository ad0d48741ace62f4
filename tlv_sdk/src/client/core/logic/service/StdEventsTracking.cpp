/*
 * Records events as JSON lines in an EventSink and uploads them on request. configure supplies the
 * identity and the settings, init opens the sink, and trackEvent then appends from any thread;
 * flush rotates the sink, posts the rotated text and lets the HTTP status decide between dropping
 * and restoring it. A process-wide registry keeps two trackers from using one path. The object's
 * mutex covers only sink_ and identity_, which are copied out so that file work runs without it.
 */
#include "tlv_sdk/src/client/core/logic/service/StdEventsTracking.h"

#include "tlv_sdk/src/client/core/logic/service/EventSink.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceUrls.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <json/writer.h>

namespace tlv::logic {
namespace {

// The upload's answer is read for its status only.
constexpr std::size_t kMaxUploadAnswerBytes = 64 * 1024;

// The open events files of the process, by path: one sink per file.
struct SinkRegistry {
    // Guards the map alone. It is not held together with a tracker's mutex_, so there is no lock
    // order to keep.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<EventSink>> sinks;
};

// The local static is built on first use, and the language makes that safe across threads.
SinkRegistry& registry() {
    static SinkRegistry instance;
    return instance;
}

// Only 403 is reported as rejected authentication; 404, 500 and other statuses outside 2xx become
// an unreachable service.
std::optional<StratelException> uploadFailure(int status) {
    TLV_LOG_ERROR("Failed to post data to RaZ. HTTP code is " << status);
    if (status == 403) {
        return StratelException("HTTP POST request auth failed", error_code::kAuthenticationRejected);
    }
    return StratelException("Failed to post data to RaZ", error_code::kServiceUnreachable);
}

}  // namespace

// An empty function selects the system clock, cut to whole seconds: 5999999 microseconds give 5.
StdEventsTracking::StdEventsTracking(std::function<std::int64_t()> nowSeconds)
    : nowSeconds_(nowSeconds ? std::move(nowSeconds) : [] { return utils::getTimeMicros() / 1000000; }) {}

StdEventsTracking::~StdEventsTracking() {
    // Ends a running upload first; its completion puts the events back.
    uploadClient_.reset();
    // Must follow the end of the upload, because putting events back reopens the file that is
    // closed here.
    closeSink();
}

// Needs a non-null config. Device and session are copied now, so later changes to them reach
// events only through another configure, whereas flush reads the endpoint from the shared
// configuration each time.
void StdEventsTracking::configure(std::int64_t appId, std::shared_ptr<const ServiceConfig> config) {
    Identity identity{config->find(ServiceConfig::kUserDevice), config->find(ServiceConfig::kEventsTrackingSession)};
    if (!identity.sessionId) {
        TLV_LOG_WARN("SessionId is not set for events tracking");
    }
    appId_ = appId;
    config_ = std::move(config);
    // Only the identity needs the lock, since trackEvent reads it on other threads; appId_ and
    // config_ stay with the logic thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    identity_ = std::move(identity);
}

void StdEventsTracking::init(const std::string& path) {
    TLV_LOG_NOTE("Trying to initalize events tracking in file " << path);
    {
        SinkRegistry& sinks = registry();
        const std::lock_guard<std::mutex> lock(sinks.mutex);
        // This includes the path this object itself has open, so repeating init with it changes
        // nothing.
        if (sinks.sinks.count(path) != 0) {
            TLV_LOG_WARN("Events file " << path << " already initialized");
            return;
        }
    }
    std::shared_ptr<EventSink> sink = EventSink::open(path);
    if (!sink) {
        TLV_LOG_ERROR("Failed to open event sink file " << path);
        return;
    }
    // The old sink is closed only once the new one is open, so a failed init keeps the current
    // recording running.
    closeSink();
    {
        SinkRegistry& sinks = registry();
        const std::lock_guard<std::mutex> lock(sinks.mutex);
        sinks.sinks.emplace(path, sink);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

// Taking the sink out under the lock stops new events from finding it; a thread that already
// copied the pointer meets a closed sink, whose append does nothing. Erasing the registry entry
// last frees the path for a later init only after the file is closed.
void StdEventsTracking::closeSink() {
    std::shared_ptr<EventSink> sink;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sink = std::move(sink_);
    }
    if (!sink) {
        return;
    }
    sink->close();
    SinkRegistry& sinks = registry();
    const std::lock_guard<std::mutex> lock(sinks.mutex);
    sinks.sinks.erase(sink->path());
}

std::string StdEventsTracking::eventLine(const std::string& type, const std::map<std::string, std::string>& attributes,
                                         const Identity& identity) const {
    Json::Value event(Json::objectValue);
    event["type"] = type;
    event["timestamp"] = Json::UInt64(nowSeconds_());
    event["sdkType"] = 1;
    if (identity.deviceId) {
        event["deviceId"] = *identity.deviceId;
    }
    if (identity.sessionId) {
        event["sessionId"] = *identity.sessionId;
    }
    // Without attributes this member stays JSON null instead of becoming an empty object.
    Json::Value& members = event["attributes"];
    for (const auto& [name, value] : attributes) {
        members[name] = value;
    }
    Json::StreamWriterBuilder builder;
    // An empty indentation keeps the event on one line, and line breaks inside values are escaped.
    // The sink relies on this, as it cuts its tail at newlines.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, event) + "\n";
}

void StdEventsTracking::trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) {
    std::shared_ptr<EventSink> sink;
    Identity identity;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
        identity = identity_;
    }
    if (sink) {
        sink->append(eventLine(type, attributes, identity));
    }
}

std::string StdEventsTracking::checksum() {
    std::shared_ptr<EventSink> sink;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
    }
    if (!sink) {
        TLV_LOG_WARN("Called checsum() on not initialized sink");
        return {};
    }
    // Covers the same text flush would post, as long as no event is added in between and no
    // rotated file is left over from before.
    const std::string events = sink->readEvents();
    return utils::hashToHex(utils::Bytes(events.begin(), events.end()));
}

// Each early return calls the completion itself, inside the call; once post has been started, that
// duty passes to its callback. A new exit path must keep to this.
void StdEventsTracking::flush(const std::string& signature, std::int64_t expires, FlushCompletion completion) {
    std::shared_ptr<EventSink> sink;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
    }
    if (!sink) {
        TLV_LOG_WARN("Called flush() on not initialized sink");
        completion(std::nullopt);
        return;
    }
    // Checked before anything moves, so the events wait for a configured endpoint.
    const std::optional<std::string> endpoint =
        config_ ? config_->find(ServiceConfig::kEventsTrackingEndpoint) : std::nullopt;
    if (!endpoint) {
        const std::string message = "Cannot upload tracked events to RaZ as RaZ endpoint was not specified";
        TLV_LOG_ERROR(message);
        completion(StratelException(message, error_code::kInvalidState));
        return;
    }
    if (!isHttpsUrl(*endpoint)) {
        const std::string message = "Events tracking endpoint must be https: " + redactedUrl(*endpoint);
        TLV_LOG_ERROR(message);
        completion(StratelException(message, error_code::kInvalidArgument));
        return;
    }

    std::string events;
    switch (sink->rotate(events)) {
    case EventSink::Rotation::Busy:
        completion(StratelException("An upload of tracked events is still running", error_code::kInvalidState));
        return;
    case EventSink::Rotation::Failed:
        completion(StratelException("Failed to rotate the events file", error_code::kInternal));
        return;
    case EventSink::Rotation::Moved:
        break;
    }
    // There is nothing to post, and the sink has not marked an upload as pending, so no drop or
    // restore is owed.
    if (events.empty()) {
        completion(std::nullopt);
        return;
    }

    uploadClient_.reset();
    uploadClient_ = netio::HttpHelpers::create();
    uploadClient_->setMaxResponseBytes(kMaxUploadAnswerBytes);
    if (const auto caBundle = config_->find(ServiceConfig::kCaBundlePath)) {
        uploadClient_->setCaBundlePath(*caBundle);
    }
    // The endpoint must not contain a query of its own, because "?" is added here. With signature
    // "abc", expires 1000 and application 7 the ending is "?signature=abc&expires=1000&appId=7".
    const std::string url = *endpoint + "?signature=" + signature + "&expires=" + std::to_string(expires) +
                            "&appId=" + std::to_string(appId_);
    // The callback owns a reference to the sink that was rotated, so the answer settles that file
    // even if init has replaced sink_ meanwhile.
    uploadClient_->post(url, events, [sink, completion = std::move(completion)](const netio::HttpResponse& response) {
        if (response.code >= 200 && response.code <= 299) {
            sink->dropRotated();
            completion(std::nullopt);
            return;
        }
        // Restored before the completion runs, so the sink is no longer Busy when the caller
        // learns of the failure.
        sink->restoreRotated();
        completion(uploadFailure(response.code));
    });
}

}  // namespace tlv::logic
