/*
 * Declares the callbacks through which scope, stream and device events reach a receiver. Events of
 * a scope carry its ID first, so one listener can serve several scopes, while the device and
 * rendering events have none. All the callbacks are pure virtual, so an implementation has to
 * handle each kind of event.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/logic/records/UserEvent.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeSpeechInfo.h"
#include "tlv_sdk/src/client/core/media/QualityIssueType.h"

namespace tlv::logic {

// The application's side of the scope events, as the service layer delivers them.
class PluginEventListener {
public:
    virtual ~PluginEventListener() = default;

    // With willReconnect true, a later onSessionReconnected reports success, or a second call with
    // false reports that the scope was given up.
    virtual void onConnectionLost(const std::string& scopeId, bool willReconnect, int errorCode,
                                  const std::string& message) = 0;
    // Reports a failed stream and not a lost scope, so the connection manager leaves the scope
    // registered.
    virtual void onMediaStreamFailure(const std::string& scopeId, MediaType mediaType, int errorCode,
                                      const std::string& message) = 0;
    virtual void onUserEvent(const std::string& scopeId, const UserEvent& user) = 0;
    // A user's audio, video or screen stream changed.
    virtual void onMediaStreamEvent(const std::string& scopeId, MediaType mediaType, const UserEvent& user) = 0;
    // Device and rendering news, which concern no scope.
    virtual void onVideoFrameSizeChanged(const std::string& sinkId, int width, int height) = 0;
    virtual void onMicActivity(int activity) = 0;
    virtual void onMicGain(int gain) = 0;
    virtual void onDeviceListChanged(bool audioInChanged, bool audioOutChanged, bool videoInChanged) = 0;
    virtual void onMediaStats(const std::string& scopeId, const media::MediaStats& stats) = 0;
    // The media type is text here, unlike the MediaType value in the other callbacks.
    virtual void onMediaConnTypeChanged(const std::string& scopeId, const std::string& mediaType,
                                        const std::string& transportType) = 0;
    virtual void onMessage(const std::string& scopeId, std::int64_t senderUserId, const std::string& data) = 0;
    // An empty userId means that the issue is tied to no particular user.
    virtual void onMediaIssue(const std::string& scopeId, MediaType mediaType, bool active, QualityIssueType issue,
                              const std::string& message, std::optional<std::int64_t> userId) = 0;
    virtual void onSessionReconnected(const std::string& scopeId) = 0;
    virtual void onSpeechActivity(const std::string& scopeId, const media::ScopeSpeechInfo& speech) = 0;
};

}  // namespace tlv::logic
