#pragma once

#include "tlv_sdk/src/client/core/logic/manager/PluginEventListener.h"
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

namespace tlv::logic {

// Writes each service event as a JSON event document and hands it to the plug-in host's
// event callback, synchronously on the calling thread.
class RPluginEventListener : public PluginEventListener {
public:
    // `callback` must not be null.
    RPluginEventListener(zeb::sstub::ServiceMessageCallback callback, void* opaque);

    void onConnectionLost(const std::string& scopeId, bool willReconnect, int errorCode,
                          const std::string& message) override;
    void onMediaStreamFailure(const std::string& scopeId, MediaType mediaType, int errorCode,
                              const std::string& message) override;
    void onUserEvent(const std::string& scopeId, const UserEvent& user) override;
    void onMediaStreamEvent(const std::string& scopeId, MediaType mediaType, const UserEvent& user) override;
    void onVideoFrameSizeChanged(const std::string& sinkId, int width, int height) override;
    void onMicActivity(int activity) override;
    void onMicGain(int gain) override;
    void onDeviceListChanged(bool audioInChanged, bool audioOutChanged, bool videoInChanged) override;
    void onMediaStats(const std::string& scopeId, const media::MediaStats& stats) override;
    void onMediaConnTypeChanged(const std::string& scopeId, const std::string& mediaType,
                                const std::string& transportType) override;
    void onMessage(const std::string& scopeId, std::int64_t senderUserId, const std::string& data) override;
    void onMediaIssue(const std::string& scopeId, MediaType mediaType, bool active, QualityIssueType issue,
                      const std::string& message, std::optional<std::int64_t> userId) override;
    void onSessionReconnected(const std::string& scopeId) override;
    void onSpeechActivity(const std::string& scopeId, const media::ScopeSpeechInfo& speech) override;

private:
    // User and stream events share one form; an empty media type name makes it a user event.
    void writeUserEvent(const std::string& scopeId, const UserEvent& user, const std::string& mediaType);
    void sendEvent(const zeb::sstub::TLVServiceEvent& event);

    zeb::sstub::ServiceMessageCallback callback_;
    void* opaque_;
};

}  // namespace tlv::logic
