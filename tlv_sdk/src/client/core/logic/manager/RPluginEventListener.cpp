/*
 * Turns each listener call into a named event with JSON parameters and passes its text to a
 * C-style callback. Every handler starts from event(), fills in the parameters and ends in
 * sendEvent, which serializes and delivers before it returns. Nothing is queued or kept between
 * calls, so a slow callback holds up the thread that raised the event. The event names and
 * parameter keys are the contract with the receiver, and renaming one changes what it has to
 * parse.
 */
#include "tlv_sdk/src/client/core/logic/manager/RPluginEventListener.h"

#include "tlv_sdk/src/client/core/logic/records/RecordJson.h"

namespace tlv::logic {

namespace {

// The cast picks the 64-bit constructor of Json::Value whatever type std::int64_t is on the
// platform. A user ID such as 5000000000, which does not fit in 32 bits, therefore stays whole.
Json::Value integer64(std::int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }

// The parameters start as a null value, which JsonCpp turns into an object when the first key is
// written.
zeb::sstub::TLVServiceEvent event(const char* name) { return zeb::sstub::TLVServiceEvent{name, Json::Value()}; }

}  // namespace

// Both pointers are stored as given and never released here, so what they refer to has to outlive
// this listener.
RPluginEventListener::RPluginEventListener(zeb::sstub::ServiceMessageCallback callback, void* opaque)
    : callback_(callback), opaque_(opaque) {}

void RPluginEventListener::onConnectionLost(const std::string& scopeId, bool willReconnect, int errorCode,
                                            const std::string& message) {
    auto lost = event("onConnectionLost");
    lost.params["scopeId"] = scopeId;
    lost.params["willReconnect"] = willReconnect;
    lost.params["errCode"] = errorCode;
    lost.params["errMessage"] = message;
    sendEvent(lost);
}

void RPluginEventListener::onMediaStreamFailure(const std::string& scopeId, MediaType mediaType, int errorCode,
                                                const std::string& message) {
    auto failure = event("onMediaStreamFailure");
    failure.params["scopeId"] = scopeId;
    failure.params["mediaType"] = mediaTypeToString(mediaType);
    failure.params["errCode"] = errorCode;
    failure.params["errMessage"] = message;
    sendEvent(failure);
}

void RPluginEventListener::onUserEvent(const std::string& scopeId, const UserEvent& user) {
    writeUserEvent(scopeId, user, "");
}

// The media type name also selects the event name in writeUserEvent, so it has to be non-empty for
// a stream event.
void RPluginEventListener::onMediaStreamEvent(const std::string& scopeId, MediaType mediaType,
                                              const UserEvent& user) {
    writeUserEvent(scopeId, user, mediaTypeToString(mediaType));
}

void RPluginEventListener::writeUserEvent(const std::string& scopeId, const UserEvent& user,
                                          const std::string& mediaType) {
    auto userEvent = event(mediaType.empty() ? "onUserEvent" : "onMediaStreamEvent");
    userEvent.params["scopeId"] = scopeId;
    userEvent.params["userDetails"] = userEventToJson(user);
    // The key is written for both kinds of event, so a plain user event carries an empty mediaType
    // and does not lack the key.
    userEvent.params["mediaType"] = mediaType;
    sendEvent(userEvent);
}

void RPluginEventListener::onVideoFrameSizeChanged(const std::string& sinkId, int width, int height) {
    auto size = event("onVideoFrameSizeChanged");
    size.params["sinkId"] = sinkId;
    size.params["width"] = width;
    size.params["height"] = height;
    sendEvent(size);
}

void RPluginEventListener::onMicActivity(int activity) {
    auto mic = event("onMicActivity");
    mic.params["activity"] = activity;
    sendEvent(mic);
}

void RPluginEventListener::onMicGain(int gain) {
    auto mic = event("onMicGain");
    mic.params["gain"] = gain;
    sendEvent(mic);
}

void RPluginEventListener::onDeviceListChanged(bool audioInChanged, bool audioOutChanged, bool videoInChanged) {
    auto devices = event("onDeviceListChanged");
    devices.params["audioInChanged"] = audioInChanged;
    devices.params["audioOutChanged"] = audioOutChanged;
    devices.params["videoInChanged"] = videoInChanged;
    sendEvent(devices);
}

void RPluginEventListener::onMediaStats(const std::string& scopeId, const media::MediaStats& stats) {
    auto report = event("onMediaStats");
    report.params["scopeId"] = scopeId;
    // The statistics hold the media kind in a form of their own, and the cast relies on its values
    // matching those of MediaType.
    report.params["mediaType"] = mediaTypeToString(static_cast<MediaType>(stats.mediaKind));
    report.params["stats"] = mediaStatsToJson(stats);
    // A user ID of -1 marks statistics that belong to no remote user. The key is then left out, so
    // the receiver has to test for its presence.
    if (stats.userId != -1) {
        report.params["remoteUserId"] = integer64(stats.userId);
    }
    sendEvent(report);
}

void RPluginEventListener::onMediaConnTypeChanged(const std::string& scopeId, const std::string& mediaType,
                                                  const std::string& transportType) {
    auto change = event("onMediaConnTypeChanged");
    change.params["scopeId"] = scopeId;
    change.params["mediaType"] = mediaType;
    // The transport type goes out under the key connectionType, not under its parameter name.
    change.params["connectionType"] = transportType;
    sendEvent(change);
}

void RPluginEventListener::onMessage(const std::string& scopeId, std::int64_t senderUserId,
                                     const std::string& data) {
    auto message = event("onMessage");
    message.params["scopeId"] = scopeId;
    message.params["srcUserId"] = integer64(senderUserId);
    message.params["data"] = data;
    sendEvent(message);
}

void RPluginEventListener::onMediaIssue(const std::string& scopeId, MediaType mediaType, bool active,
                                        QualityIssueType issue, const std::string& message,
                                        std::optional<std::int64_t> userId) {
    auto report = event("onMediaIssue");
    report.params["scopeId"] = scopeId;
    report.params["mediaType"] = mediaTypeToString(mediaType);
    report.params["isActive"] = active;
    // The issue travels as its enum number, so reordering the values of QualityIssueType would
    // change what the receiver reads.
    report.params["issueCode"] = static_cast<int>(issue);
    report.params["message"] = message;
    // Without a user the key is absent, not null or zero.
    if (userId) {
        report.params["userId"] = integer64(*userId);
    }
    sendEvent(report);
}

void RPluginEventListener::onSessionReconnected(const std::string& scopeId) {
    auto reconnected = event("onSessionReconnected");
    reconnected.params["scopeId"] = scopeId;
    sendEvent(reconnected);
}

void RPluginEventListener::onSpeechActivity(const std::string& scopeId, const media::ScopeSpeechInfo& speech) {
    auto report = event("onSpeechActivity");
    report.params["scopeId"] = scopeId;
    Json::Value activity;  // null when nobody was measured
    // The first append turns the null value into an array. Levels of 3 for user 7 and 0 for user 9
    // give two entries, each with userId and activity.
    for (const auto& [userId, level] : speech.activity) {
        Json::Value entry(Json::objectValue);
        entry["userId"] = integer64(userId);
        entry["activity"] = level;
        activity.append(entry);
    }
    report.params["speechActivity"] = activity;
    // Created as an array from the start, so that having no active speakers is written as an empty
    // list, unlike the null of speechActivity.
    Json::Value speakers(Json::arrayValue);
    for (const std::int64_t userId : speech.activeSpeakers) {
        speakers.append(integer64(userId));
    }
    report.params["activeSpeakers"] = speakers;
    sendEvent(report);
}

void RPluginEventListener::sendEvent(const zeb::sstub::TLVServiceEvent& event) {
    const std::string text = zeb::sstub::toText(event);
    // The text is a local string, so the pointer is valid only until the callback returns, and a
    // receiver that needs it longer has to copy it. The length is passed separately and leaves out
    // the terminating zero.
    callback_(text.data(), static_cast<unsigned>(text.size()), opaque_);
}

}  // namespace tlv::logic
