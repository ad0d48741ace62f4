#pragma once

#include <boost/noncopyable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"
#include "tlv_sdk/src/client/core/logic/manager/StreamerResolver.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceConfig.h"
#include "tlv_sdk/src/common/netio/HttpHelpers.h"

namespace tlv::logic {

// What the resolver waits with and shuffles by; tests replace both.
struct ResolverSchedule {
    // The pause after each round through the resolver list.
    std::function<void(std::chrono::milliseconds)> pause;
    // Seeds the shuffle of the resolver list; by default the current time in seconds.
    std::function<std::uint32_t()> shuffleSeed;
};

// Owns one connection's description: completes it before the first attempt and asks the
// service's streamer resolvers (the https URLs of "streamer.endpointResolver") for the
// scope's streamer, again with a reconnect hint whenever the connection needs another.
// Used by one thread at a time.
class StdStreamerResolver : public StreamerResolver, private boost::noncopyable {
public:
    static constexpr int kMaxTries = 5;
    static constexpr std::chrono::milliseconds kRoundPause{2000};

    // `tracking` may be null. Throws LogicException 1006 when the configuration has no
    // "userDevice".
    StdStreamerResolver(std::shared_ptr<const ServiceConfig> config, ConnectionDescription description,
                        EventsTracking* tracking, ResolverSchedule schedule = {});
    ~StdStreamerResolver() override;

    // Raises the timeout to the configured one, sets the application id and the proxy, and
    // takes the streamer from the description's URL or resolves it.
    void prepare(const std::optional<netio::ProxySettings>& proxy, std::int64_t appId);

    ConnectionDescription description() const override;
    // Reports "streamerResolutionSuccess" or "streamerResolutionFail" with the time taken and
    // the requests made. Throws LogicException 2003 when a resolver rejects the signature,
    // 1006 for a bad answer and 2012 when no resolver answered within five requests.
    void resolve(bool reconnect) override;

private:
    void parseUrl();
    void runResolution(bool reconnect);
    std::string query(bool reconnect) const;
    std::vector<std::string> resolverUrls(const std::string& query) const;
    // True when the URL answered with a streamer; false for a failed try.
    bool fetchFrom(const std::string& url);
    void report(const char* type, std::chrono::steady_clock::duration elapsed);

    std::shared_ptr<const ServiceConfig> config_;
    ConnectionDescription description_;
    std::unique_ptr<netio::HttpHelpers> httpClient_;
    EventsTracking* tracking_;
    ResolverSchedule schedule_;
    std::int32_t attempts_ = 0;
};

}  // namespace tlv::logic
