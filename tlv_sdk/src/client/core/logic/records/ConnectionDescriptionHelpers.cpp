#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"

#include <json/writer.h>

#include <limits>
#include <map>

#include "tlv_sdk/src/client/core/logic/records/JsonChecks.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {
namespace {

using Schema = std::map<std::string, Json::ValueType>;

[[noreturn]] void fail(const std::string& message) {
    TLV_LOG_ERROR(message);
    throw PluginException(message, error_code::kInvalidArgument);
}

// Runs the schema check; on failure raises `prefix` followed by the reason.
void check(const Json::Value& value, const Schema& schema, const std::string& prefix) {
    std::string reason;
    if (!checkJsonElements(reason, schema, value)) {
        fail(prefix + reason);
    }
}

// An unsigned member already checked by the schema, which must also fit `limit`.
std::uint32_t readUnsigned(const Json::Value& object, const std::string& name, std::uint32_t limit,
                           const std::string& prefix) {
    const Json::Value& member = object[name];
    if (!member.isUInt64() || member.asUInt64() > limit) {
        fail(prefix + "JSON element " + name + " is out of range");
    }
    return static_cast<std::uint32_t>(member.asUInt64());
}

media::VideoStreamSettings readVideoStream(const Json::Value& object, const std::string& prefix) {
    check(object,
          {{"maxWidth", Json::uintValue},
           {"maxHeight", Json::uintValue},
           {"maxFps", Json::uintValue},
           {"useAdaptation", Json::booleanValue}},
          prefix);
    constexpr auto limit = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    media::VideoStreamSettings settings;
    settings.maxWidth = static_cast<std::int32_t>(readUnsigned(object, "maxWidth", limit, prefix));
    settings.maxHeight = static_cast<std::int32_t>(readUnsigned(object, "maxHeight", limit, prefix));
    settings.maxFps = static_cast<std::int32_t>(readUnsigned(object, "maxFps", limit, prefix));
    settings.useAdaptation = object["useAdaptation"].asBool();
    return settings;
}

std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

AuthDetails readAuthDetails(const Json::Value& object) {
    check(object,
          {{"userId", Json::intValue},
           {"salt", Json::stringValue},
           {"expires", Json::intValue},
           {"signature", Json::stringValue}},
          "Cannot connect. The authDetails param given is invalid: ");
    AuthDetails details;
    details.signature = object["signature"].asString();
    details.salt = object["salt"].asString();
    details.userId = object["userId"].asInt64();
    details.expires = object["expires"].asInt64();
    return details;
}

TurnServerDescription readTurnServer(const Json::Value& server) {
    const std::string prefix = "TURN server description field has wrong type: ";
    Schema schema{{"host", Json::stringValue},
                  {"uname", Json::stringValue},
                  {"passwd", Json::stringValue},
                  {"type", Json::stringValue}};
    if (server.isObject() && server.isMember("port")) {
        schema.emplace("port", Json::uintValue);
    }
    check(server, schema, prefix);

    static const std::map<std::string, int> types{{"TCP", 1}, {"TLS", 2}};
    const std::string type = server["type"].asString();
    const auto known = types.find(type);
    if (known == types.end()) {
        fail("Invalid TURN type: " + type);
    }
    TurnServerDescription description;
    description.host = server["host"].asString();
    description.port = server.isMember("port")
                           ? static_cast<std::uint16_t>(
                                 readUnsigned(server, "port", std::numeric_limits<std::uint16_t>::max(), prefix))
                           : 0;
    description.type = known->second;
    description.uname = server["uname"].asString();
    description.passwd = server["passwd"].asString();
    return description;
}

}  // namespace

ConnectionDescription parseConnectionDescription(const Json::Value& descriptor) {
    if (!descriptor.isObject()) {
        fail("Cannot connect as the connection description is not an object");
    }
    ConnectionDescription description;
    const Json::Value& url = descriptor["url"];
    if (descriptor.isMember("url") && url.isString() && !url.asString().empty()) {
        description.url = url.asString();
    } else if (!descriptor.isMember("scopeId")) {
        fail("Cannot connect as neither url nor scopeId parameter is specified");
    } else if (!descriptor["scopeId"].isString()) {
        fail("Cannot connect as the scopeId parameter is not a string");
    } else {
        description.scopeId = descriptor["scopeId"].asString();
    }
    for (const auto& [name, target] : {std::pair{"autopublishAudio", &description.autopublishAudio},
                                       std::pair{"autopublishVideo", &description.autopublishVideo}}) {
        if (descriptor.isMember(name)) {
            if (!descriptor[name].isBool()) {
                fail(std::string("Cannot connect as the ") + name + " parameter is not a boolean");
            }
            *target = descriptor[name].asBool();
        }
    }

    if (descriptor.isMember("videoStream")) {
        description.videoStream = readVideoStream(
            descriptor["videoStream"],
            "Cannot connect. Video stream was requested to be published but the videoStream property is invalid, ");
    }

    if (!descriptor.isMember("authDetails")) {
        fail("Cannot connect as the authDetails property was not defined");
    }
    description.authDetails = readAuthDetails(descriptor["authDetails"]);
    description.authDetailsText = compactJson(descriptor["authDetails"]);

    description.transportSettings.turnServers = parseTurnServers(descriptor);

    if (descriptor.isMember("auxEndpoint")) {
        if (!descriptor["auxEndpoint"].isString()) {
            fail("Cannot connect as the auxEndpoint parameter is not a string");
        }
        const StreamerEndpoint auxiliary = parseStreamerHostPort(descriptor["auxEndpoint"].asString());
        description.hasAuxiliaryEndpoint = true;
        description.auxiliaryHost = auxiliary.host;
        description.auxiliaryPort = auxiliary.port;
    }
    return description;
}

media::VideoStreamSettings parseVideoStream(const Json::Value& videoStream) {
    return readVideoStream(videoStream, "Error parsing the Video stream object. Invalid format or missing data: ");
}

std::vector<TurnServerDescription> parseTurnServers(const Json::Value& holder) {
    std::vector<TurnServerDescription> servers;
    if (!holder.isObject() || !holder.isMember("turnServers")) {
        return servers;
    }
    const Json::Value& list = holder["turnServers"];
    if (!list.isArray() && !list.isObject()) {
        return servers;
    }
    // Iteration visits array elements by index and object members in name order.
    for (const Json::Value& server : list) {
        servers.push_back(readTurnServer(server));
    }
    return servers;
}

std::optional<std::uint16_t> parsePortNumber(const std::string& text) {
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    if (position == text.size()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (; position < text.size(); ++position) {
        const char digit = text[position];
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > std::numeric_limits<std::uint16_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(negative ? (65536 - value) % 65536 : value);
}

StreamerEndpoint parseStreamerHostPort(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = text.find_first_not_of(':', colon);
        if (start == std::string::npos) {
            parts.emplace_back();
            break;
        }
    }
    if (parts.size() != 2) {
        throw LogicException("Got malformed host:port string from streamer resolver, or endpoint is None",
                             error_code::kInternal);
    }
    const std::optional<std::uint16_t> port = parsePortNumber(parts[1]);
    if (!port) {
        throw LogicException("Got port string from streamer resolver", error_code::kInternal);
    }
    return {parts[0], *port};
}

}  // namespace tlv::logic
