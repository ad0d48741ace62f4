/*
 * Stores settings as text by key and converts them to numbers only when they are read. The
 * constructor supplies defaults, set overwrites without any check, and fetch merges a downloaded
 * JSON document over what is there, apart from the protected keys. Values are therefore decided by
 * the order of calls: a later set or fetch replaces an earlier one.
 */
#include "tlv_sdk/src/client/core/logic/service/ServiceConfig.h"

#include "tlv_sdk/src/client/core/logic/service/ServiceUrls.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/HttpHelpers.h"

#include <json/reader.h>
#include <json/writer.h>

#include <charconv>
#include <memory>

namespace tlv::logic {
namespace {

// A configuration is a small JSON document.
constexpr std::size_t kMaxConfigurationBytes = 256 * 1024;

// The adjacent literals form a single value, so each entry but the last has to end with the "|"
// separator.
constexpr const char* kBuiltInResolvers =
    "https://resolver-a.zindle.example/resolve_streamer.do|"
    "https://resolver-b.zindle.example/resolve_streamer.do|"
    "https://resolver-c.zindle.example/resolve_streamer.do";

// Consulted by fetch alone; set still accepts these keys. Without it a downloaded document could
// redirect later requests or change the authorities they are checked against. A new key of that
// kind has to be added here.
bool isProtectedKey(const std::string& key) {
    return key == ServiceConfig::kCaBundlePath || key == ServiceConfig::kEndpointResolver ||
           key == ServiceConfig::kEventsTrackingEndpoint;
}

[[noreturn]] void failFetch(const std::string& message) {
    TLV_LOG_ERROR(message);
    throw LogicException(message, error_code::kInvalidArgument);
}

std::string styled(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    return Json::writeString(builder, value) + "\n";
}

}  // namespace

ServiceConfig::ServiceConfig() {
    values_[kEndpointResolver] = kBuiltInResolvers;
    values_[kUserDevice] = "Unknown";
}

void ServiceConfig::set(const std::string& key, const std::string& value) { values_[key] = value; }

std::optional<std::string> ServiceConfig::find(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// An empty stored text counts as present and is returned; only a key that was never stored throws.
std::string ServiceConfig::getRequired(const std::string& key) const {
    const auto value = find(key);
    if (!value) {
        throw LogicException("property not found: " + key, error_code::kInternal);
    }
    return *value;
}

// The whole text must be consumed: "15000" is accepted, while "15000ms", " 5" and an empty text
// give the fallback. So do values outside the type, such as "-1" or "4294967296" for the unsigned
// 32-bit timeout.
template <typename Number>
Number ServiceConfig::readNumber(const std::string& key, Number fallback) const {
    const auto text = find(key);
    if (!text) {
        return fallback;
    }
    Number value{};
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) {
        TLV_LOG_ERROR("Type mismatch for property " << key);
        return fallback;
    }
    return value;
}

std::int32_t ServiceConfig::connectionAttempts() const { return readNumber<std::int32_t>(kConnectionAttempts, 5); }

std::uint32_t ServiceConfig::connectionTimeoutMs() const {
    return readNumber<std::uint32_t>(kConnectionTimeout, 15000);
}

void ServiceConfig::fetch(const std::string& url) {
    if (!isHttpsUrl(url)) {
        failFetch("Configuration URL must be https: " + redactedUrl(url));
    }
    netio::HttpResponse response;
    {
        // A fresh client for this fetch alone, never through the facade's proxy.
        const std::unique_ptr<netio::HttpHelpers> client = netio::HttpHelpers::create();
        client->setMaxResponseBytes(kMaxConfigurationBytes);
        // Has to be set before the request. It comes from an earlier set call, because a fetched
        // document cannot supply it.
        if (const auto caBundle = find(kCaBundlePath)) {
            client->setCaBundlePath(*caBundle);
        }
        response = client->get(url);
    }
    if (response.code != 200) {
        TLV_LOG_ERROR("Got not OK response code: " << response.code);
        throw LogicException("Failed to fetch config", error_code::kInvalidArgument);
    }

    Json::Value document;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string& body = response.body;
    if (!reader->parse(body.data(), body.data() + body.size(), &document, &errors)) {
        const std::string message = "Error parsing JSON data - invalid JSON structure.";
        TLV_LOG_ERROR(message << " Input (1st 200 bytes): " << body.substr(0, 200));
        throw LogicException(message, error_code::kInvalidArgument);
    }
    // Valid JSON of another kind, such as an array, changes nothing and raises no error.
    if (!document.isObject()) {
        return;
    }
    for (const std::string& name : document.getMemberNames()) {
        const Json::Value& value = document[name];
        // The type is checked before the protected keys, so a protected member that is not a
        // string still ends the fetch instead of being ignored.
        if (!value.isString()) {
            failFetch("Failed to parse key-value pair '" + styled(Json::Value(name)) + ": " + styled(value) +
                      ". Value is not string");
        }
        if (isProtectedKey(name)) {
            TLV_LOG_WARN("Ignoring fetched value of " << name << ": only the application sets it");
            continue;
        }
        // Stored at once, member by member, so a later failure does not undo it.
        values_[name] = value.asString();
    }
}

}  // namespace tlv::logic
