#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tlv_sdk/src/common/netio/ProxySettings.h"

namespace tlv::logic {

// A TURN server a media transport may relay through.
struct TurnServerDescription {
    std::string host;
    std::uint16_t port = 0;
    int type = 0;  // 0 "UDP", 1 "TCP", 2 "TLS"
    std::string uname;
    std::string passwd;
};

// Network options of one scope connection, handed unchanged to its management link and
// its media transports.
struct TransportSettings {
    std::optional<netio::ProxySettings> proxy;
    std::vector<TurnServerDescription> turnServers;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
};

}  // namespace tlv::logic
