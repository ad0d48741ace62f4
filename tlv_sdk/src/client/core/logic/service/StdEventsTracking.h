#pragma once

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceConfig.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/HttpHelpers.h"

namespace tlv::logic {

class EventSink;

// Records the engine's noteworthy moments as JSON lines in an events file, answers the
// checksum of the recorded lines and uploads them, signed by the application, to the
// configured tracking endpoint. Events are tracked from any thread; the other operations
// come from the logic thread.
class StdEventsTracking : public EventsTracking, private boost::noncopyable {
public:
    // Receives no exception when the events were delivered or there was nothing to send.
    using FlushCompletion = std::function<void(const std::optional<StratelException>& failure)>;

    // `nowSeconds` gives the events' time stamps; by default the system clock.
    explicit StdEventsTracking(std::function<std::int64_t()> nowSeconds = {});
    ~StdEventsTracking() override;

    // Takes the application id and the configuration's device and session texts.
    void configure(std::int64_t appId, std::shared_ptr<const ServiceConfig> config);
    // Opens the events file; a file that tracking already uses is left as it is. A sink this
    // object held before is closed.
    void init(const std::string& path);
    // Appends one line; nothing without an open file.
    void trackEvent(const std::string& type, const std::map<std::string, std::string>& attributes) override;
    // SHA-256 of the recorded lines (at most the last 100000 bytes of the file), lower-case
    // hex; empty without an open file.
    std::string checksum();
    // Moves the recorded lines out of the events file and posts them; they are dropped after
    // a 2xx answer and put back otherwise. The completion runs once, on the upload's thread
    // or, when nothing is posted, inside the call.
    void flush(const std::string& signature, std::int64_t expires, FlushCompletion completion);

private:
    struct Identity {
        std::optional<std::string> deviceId;
        std::optional<std::string> sessionId;
    };

    std::string eventLine(const std::string& type, const std::map<std::string, std::string>& attributes,
                          const Identity& identity) const;
    void closeSink();

    std::function<std::int64_t()> nowSeconds_;
    std::shared_ptr<const ServiceConfig> config_;
    std::int64_t appId_ = 0;
    std::unique_ptr<netio::HttpHelpers> uploadClient_;
    // Guards what trackEvent reads from other threads.
    mutable std::mutex mutex_;
    std::shared_ptr<EventSink> sink_;
    Identity identity_;
};

}  // namespace tlv::logic
