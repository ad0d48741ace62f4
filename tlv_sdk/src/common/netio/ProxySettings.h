#pragma once

#include <string>

namespace tlv::netio {

// A proxy the engine's requests and tunnels pass through.
struct ProxySettings {
    std::string type;  // "https" for an HTTP proxy, "socks" for SOCKS5
    std::string host;
    int port = 0;
    std::string username;  // both empty when the proxy needs no credentials
    std::string password;

    bool hasCredentials() const { return !username.empty() && !password.empty(); }
};

}  // namespace tlv::netio
