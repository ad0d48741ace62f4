/*
 * Turns the JSON body of a resolver answer into connection settings, parsing the endpoints into
 * locals before the host and port fields are touched. A refused endpoint therefore leaves the
 * earlier streamer and auxiliary addresses in place.
 */
#include "tlv_sdk/src/client/core/logic/service/ResolverAnswer.h"

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <json/reader.h>

#include <memory>

namespace tlv::logic {
namespace {
[[noreturn]] void refuse(const std::string& message) { throw LogicException(message, error_code::kInternal); }
}  // namespace

void readResolverAnswer(const std::string& body, ConnectionDescription& description) {
    Json::Value answer;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(body.data(), body.data() + body.size(), &answer, &errors)) {
        refuse("Failed to parse JSON from streamer resolver");
    }
    // TURN servers already in the description take precedence; the answer's list is then not even
    // parsed.
    if (description.transportSettings.turnServers.empty()) {
        description.transportSettings.turnServers = parseTurnServers(answer);
    }
    // The object check must come first, since looking up a member by name is an error on an array
    // or a string. A missing "endpoint" reads as null and is refused as well.
    if (!answer.isObject() || !answer["endpoint"].isString()) {
        refuse("\"endpoint\" field must be string");
    }
    const StreamerEndpoint streamer = parseStreamerHostPort(answer["endpoint"].asString());
    std::optional<StreamerEndpoint> auxiliary;
    // Absence is allowed, but a member that is present with null or a number is refused.
    if (answer.isMember("auxEndpoint")) {
        if (!answer["auxEndpoint"].isString()) {
            refuse("\"auxEndpoint\" field must be string");
        }
        auxiliary = parseStreamerHostPort(answer["auxEndpoint"].asString());
    }
    description.streamerHost = streamer.host;
    description.streamerPort = streamer.port;
    if (auxiliary) {
        description.hasAuxiliaryEndpoint = true;
        description.auxiliaryHost = auxiliary->host;
        description.auxiliaryPort = auxiliary->port;
    }
}

}  // namespace tlv::logic
