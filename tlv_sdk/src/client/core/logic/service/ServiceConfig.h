#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tlv::logic {

// The service-wide settings: text values by key, with the defaults below and typed reads.
// Written only on the logic thread; no lock.
class ServiceConfig {
public:
    static constexpr const char* kCaBundlePath = "caBundlePath";
    static constexpr const char* kEndpointResolver = "streamer.endpointResolver";
    static constexpr const char* kUserDevice = "userDevice";
    static constexpr const char* kConnectionTimeout = "connectionTimeout";
    static constexpr const char* kConnectionAttempts = "connectionAttempts";
    static constexpr const char* kEventsTrackingEndpoint = "eventsTrackingEndpoint";
    static constexpr const char* kEventsTrackingSession = "eventsTrackingSession";

    // Holds the built-in resolver list and "userDevice" = "Unknown".
    ServiceConfig();

    // Replaces an earlier value.
    void set(const std::string& key, const std::string& value);
    std::optional<std::string> find(const std::string& key) const;
    // Throws LogicException 1006 "property not found: <key>".
    std::string getRequired(const std::string& key) const;

    // Typed reads: a value that is not wholly a number of the type is logged at ERROR and
    // the default is used.
    std::int32_t connectionAttempts() const;   // default 5
    std::uint32_t connectionTimeoutMs() const;  // default 15000

    // Merges the JSON object of string members fetched from the https URL. A document
    // cannot change the trusted authorities or the resolver and tracking endpoints.
    // Throws LogicException 1002 for a refused URL, a status other than 200, unparsable
    // JSON and a member that is not a string (members before it stay stored).
    void fetch(const std::string& url);

private:
    template <typename Number>
    Number readNumber(const std::string& key, Number fallback) const;

    std::map<std::string, std::string> values_;
};

}  // namespace tlv::logic
