/*
 * Finds the streamer for a connection and writes its host and port into the connection's
 * description. A description that has a URL is settled by splitting that URL; otherwise the
 * configured resolvers are asked in shuffled order, round after round, until one answers or the
 * tries run out. Call prepare() before resolve(), because it stores the application id and the
 * proxy that the requests use. The attempt counter is shared: the request loop counts in it and
 * the tracking event reads it afterwards.
 */
#include "tlv_sdk/src/client/core/logic/service/StdStreamerResolver.h"

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"
#include "tlv_sdk/src/client/core/logic/service/ResolverAnswer.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceUrls.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>
#include <random>
#include <thread>

namespace tlv::logic {
namespace {

// An answer names one streamer endpoint.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

constexpr const char* kVersion = "3.0.2.10";

// Fills in only the functions left empty, so a caller can replace one and keep the default of the
// other. Later code calls both without checking them.
ResolverSchedule withDefaults(ResolverSchedule schedule) {
    if (!schedule.pause) {
        schedule.pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    }
    if (!schedule.shuffleSeed) {
        schedule.shuffleSeed = [] {
            // Whole seconds, so two resolutions of the same list within one second use the same
            // order.
            return static_cast<std::uint32_t>(utils::getTimeMicros() / 1000000);
        };
    }
    return schedule;
}

[[noreturn]] void invalidUri(const std::string& message) {
    throw LogicException("Invalid URI: " + message, error_code::kStreamerUnreachable);
}

// Keeps empty parts, so there is one part more than there are separators: "a||b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        // For the last part end is npos, and npos - start still covers all that is left, so
        // substr() takes the rest.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

}  // namespace

StdStreamerResolver::StdStreamerResolver(std::shared_ptr<const ServiceConfig> config, ConnectionDescription description,
                                         EventsTracking* tracking, ResolverSchedule schedule)
    : config_(std::move(config)),
      description_(std::move(description)),
      httpClient_(netio::HttpHelpers::create()),
      tracking_(tracking),
      schedule_(withDefaults(std::move(schedule))) {
    httpClient_->setMaxResponseBytes(kMaxAnswerBytes);
    if (const auto caBundle = config_->find(ServiceConfig::kCaBundlePath)) {
        httpClient_->setCaBundlePath(*caBundle);
    }
    description_.userDevice = config_->getRequired(ServiceConfig::kUserDevice);
}

StdStreamerResolver::~StdStreamerResolver() = default;

void StdStreamerResolver::prepare(const std::optional<netio::ProxySettings>& proxy, std::int64_t appId) {
    // The larger value wins: 5000 in the description against 10000 in the configuration gives
    // 10000.
    description_.connectionTimeout = static_cast<int>(
        std::max(static_cast<std::uint32_t>(description_.connectionTimeout), config_->connectionTimeoutMs()));
    description_.authDetails.appId = appId;
    description_.transportSettings.proxy = proxy;
    // A given URL decides alone: no resolver is asked and no tracking event is sent.
    if (!description_.url.empty()) {
        parseUrl();
        return;
    }
    resolve(false);
}

ConnectionDescription StdStreamerResolver::description() const { return description_; }

// Expects host:port/scope without a scheme: "media1:443/room" gives host media1, port 443 and
// scope room. A scheme would bring more slashes and fail the count of parts.
void StdStreamerResolver::parseUrl() {
    const std::vector<std::string> parts = splitAt(description_.url, '/');
    if (parts.size() != 2) {
        invalidUri("scope part not given");
    }
    const std::vector<std::string> hostAndPort = splitAt(parts[0], ':');
    if (hostAndPort.size() != 2) {
        invalidUri("port not specified");
    }
    const std::optional<std::uint16_t> port = parsePortNumber(hostAndPort[1]);
    if (!port) {
        invalidUri("Invalid port");
    }
    // Written only after every check has passed, so a refused URL leaves these three fields as
    // they were.
    description_.scopeId = parts[1];
    description_.streamerHost = hostAndPort[0];
    description_.streamerPort = *port;
}

void StdStreamerResolver::resolve(bool reconnect) {
    const auto started = std::chrono::steady_clock::now();
    try {
        runResolution(reconnect);
    } catch (const std::exception&) {
        // The time covers all tries and the pauses between rounds. The rethrow keeps the
        // exception's type and error code for the caller.
        report("streamerResolutionFail", std::chrono::steady_clock::now() - started);
        throw;
    }
    report("streamerResolutionSuccess", std::chrono::steady_clock::now() - started);
}

void StdStreamerResolver::report(const char* type, std::chrono::steady_clock::duration elapsed) {
    if (!tracking_) {
        return;
    }
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    tracking_->trackEvent(type, {{"time", std::to_string(milliseconds)}, {"attempts", std::to_string(attempts_)}});
}

std::string StdStreamerResolver::query(bool reconnect) const {
    // The scope id is encoded too: it comes from outside and must not add query parameters.
    std::string text = "?appId=" + std::to_string(description_.authDetails.appId) +
                       "&scopeId=" + utils::urlEncode(description_.scopeId) + "&version=" + kVersion +
                       "&authDetails=" + utils::urlEncode(description_.authDetailsText);
    // The hint names the streamer still held in the description, before a new answer replaces it.
    if (reconnect) {
        text += "&reconnect=true&streamer=" + description_.streamerHost + ":" +
                std::to_string(description_.streamerPort);
    }
    return text;
}

// May return an empty list, when each entry is empty or not https; runResolution() then fails
// without sending a request.
std::vector<std::string> StdStreamerResolver::resolverUrls(const std::string& query) const {
    std::vector<std::string> urls;
    for (const std::string& resolver : splitAt(config_->getRequired(ServiceConfig::kEndpointResolver), '|')) {
        if (resolver.empty()) {
            continue;
        }
        // The query carries the authentication details, so it is added to https URLs only.
        if (!isHttpsUrl(resolver)) {
            TLV_LOG_WARN("Ignoring streamer resolver that is not https: " << redactedUrl(resolver));
            continue;
        }
        urls.push_back(resolver + query);
    }
    // Shuffled once per resolution, so later rounds repeat the order of the first.
    std::mt19937 generator(schedule_.shuffleSeed());
    std::shuffle(urls.begin(), urls.end(), generator);
    return urls;
}

void StdStreamerResolver::runResolution(bool reconnect) {
    // Reset before the URLs are built, since a missing resolver setting throws there and the
    // failure event must then report 0 attempts, not the count of the previous resolution.
    attempts_ = 0;
    const std::vector<std::string> urls = resolverUrls(query(reconnect));
    if (description_.transportSettings.proxy) {
        httpClient_->setProxy(description_.transportSettings.proxy);
    }
    // Five tries in total, not per URL: with two URLs the order is 0, 1, pause, 0, 1, pause, 0.
    // The check for an empty list also keeps the modulo below from dividing by zero.
    for (std::size_t index = 0; !urls.empty() && index < kMaxTries; ++index) {
        ++attempts_;
        const std::string& url = urls[index % urls.size()];
        if (fetchFrom(url)) {
            return;
        }
        TLV_LOG_WARN("Failed to get streamer endpoint from " << redactedUrl(url));
        if ((index + 1) % urls.size() == 0) {
            schedule_.pause(kRoundPause);
        }
    }
    TLV_LOG_ERROR("Failed to retrieve streamer endpoint from resolvers");
    throw LogicException("Failed to obtain streamer endpoint from the resolver. Are you connected to the Internet?",
                         error_code::kServiceUnreachable);
}

// Has three outcomes: true ends the search, false moves on to the next try, and an exception ends
// the whole resolution.
bool StdStreamerResolver::fetchFrom(const std::string& url) {
    netio::HttpResponse response;
    try {
        response = httpClient_->get(url);
    } catch (const StratelException&) {
        return false;
    }
    // Not a failed try: the other resolvers would be sent the same authentication details.
    if (response.code == 403) {
        throw LogicException(
            "Failed to resolve the streamer endpoint as RaZ rejected the signature. Make sure you are using correct "
            "API credentials",
            error_code::kAuthenticationRejected);
    }
    if (response.code != 200) {
        TLV_LOG_WARN("GET request resulted in response code " << response.code);
        return false;
    }
    // Stands outside the try block above, so an answer that cannot be read ends the resolution
    // instead of moving on to the next URL.
    readResolverAnswer(response.body, description_);
    TLV_LOG_NOTE("Retrieved streamer endpoint " << description_.streamerHost << ":" << description_.streamerPort
                                                << " from " << redactedUrl(url));
    return true;
}

}  // namespace tlv::logic
