#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/logic/records/StreamerEndpoint.h"

// Readers of the application's connection descriptor and its parts. Every failed check is
// logged at ERROR and raised as PluginException 1002 with the logged text.
namespace tlv::logic {

// Throws on the first failed check; nothing is partly returned.
ConnectionDescription parseConnectionDescription(const Json::Value& descriptor);

// The "videoStream" object of a reconfiguration request.
media::VideoStreamSettings parseVideoStream(const Json::Value& videoStream);

// The "turnServers" member of `holder` (an array, or an object whose members are read in
// name order); none when the member is absent or neither an array nor an object.
std::vector<TurnServerDescription> parseTurnServers(const Json::Value& holder);

// Splits "host:port" (adjacent colons count as one); throws LogicException 1006, unlogged.
StreamerEndpoint parseStreamerHostPort(const std::string& text);

// The decimal port of a "host:port" text, with an optional sign ("-" negates modulo 65536);
// none for an empty text, another character or a value above 65535.
std::optional<std::uint16_t> parsePortNumber(const std::string& text);

}  // namespace tlv::logic
