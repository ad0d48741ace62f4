#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsListener.h"
#include "tlv_sdk/src/common/CustomConfigurable.h"

namespace tlv::logic {

// This client's membership in one scope, driven from the service layer's logic thread.
// Its settings are the dotted-key properties of CustomConfigurable.
class ScopeConnection : public CustomConfigurable {
public:
    // Signs in and brings up both media links; blocks, at most the description's
    // connectionTimeout for the links. Throws on failure, leaving the scope disconnected.
    virtual void connect(const ConnectionDescription& description, const comm::StreamerEndpoint& endpoint) = 0;
    // Safe in any state; the same object may connect again afterwards.
    virtual void disconnect() = 0;
    virtual void setEventsListener(std::weak_ptr<ScopeEventsListener> listener) = 0;
    // Throws PluginException 1002 for an interval outside 1 ms .. 2^32 - 1 ms.
    virtual void startMeasuringStatistics(std::int64_t intervalMs) = 0;
    virtual void stopMeasuringStatistics() = 0;
    // Starts or stops the reports of who speaks how loud.
    virtual void monitorSpeechActivity(bool enabled) = 0;
    virtual void sendMessage(const std::string& message, std::optional<std::int64_t> recipient) = 0;
    virtual void setAllowedSenders(const std::set<std::int64_t>& users, MediaType mediaType) = 0;
    virtual void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) = 0;
    virtual std::shared_ptr<comm::StreamerEventListener> createEventsProcessor() = 0;

    // Local media by name: "audio", "video" or "screen" (with its options).
    virtual void publish(const std::string& mediaType, const std::map<std::string, std::string>& options) = 0;
    virtual void unpublish(const std::string& mediaType) = 0;
    virtual void audioCaptureDeviceChanged() = 0;
    virtual void audioOutputDeviceChanged() = 0;
    // The global audio switch.
    virtual void enableAudio() = 0;
    virtual void disableAudio() = 0;
};

}  // namespace tlv::logic
