#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsListener.h"
#include "tlv_sdk/src/client/core/media/control/FrameResizeEventListener.h"
#include "tlv_sdk/src/client/core/media/control/VideoStreamSettings.h"

namespace tlv::logic {

// This client's membership in one scope, driven from the service layer's logic thread.
class ScopeConnection {
public:
    virtual ~ScopeConnection() = default;

    // Signs in and brings up both media links; blocks, at most the description's
    // connectionTimeout for the links. Throws on failure, leaving the scope disconnected.
    virtual void connect(const ConnectionDescription& description, const StreamerEndpoint& endpoint) = 0;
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
    // Not owned; may be null (nothing is tracked). Connect tracks how long signalling and the
    // media links took.
    virtual void setEventsTracking(EventsTracking* tracking) = 0;
    virtual std::shared_ptr<comm::StreamerEventListener> createEventsProcessor() = 0;

    // The local media. The publishing calls throw LogicException 1001 while not connected.
    virtual void publishAudio() = 0;
    virtual void publishVideo() = 0;
    virtual void unpublishAudio() = 0;
    virtual void unpublishVideo() = 0;
    // `mediaType` "audio", "video" or "screen"; the screen takes the options "windowId" and
    // "nativeWidth".
    virtual void publish(const std::string& mediaType, const std::map<std::string, std::string>& options) = 0;
    virtual void unpublish(const std::string& mediaType) = 0;
    virtual void reconfigureVideo(std::shared_ptr<const media::VideoStreamSettings> settings) = 0;
    virtual void audioCaptureDeviceChanged() = 0;
    virtual void audioOutputDeviceChanged() = 0;
    // The application's global audio switch.
    virtual void enableAudio() = 0;
    virtual void disableAudio() = 0;
    // Hears the size changes of the remote users' video sinks.
    virtual void setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener> listener) = 0;
    // Settings of the connection's channels, the dotted key split into its sections.
    virtual void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) = 0;
    virtual std::string getCustomValue(const std::vector<std::string>& keySections) = 0;
};

}  // namespace tlv::logic
