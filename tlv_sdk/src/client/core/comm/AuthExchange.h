#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tlv_sdk/proto/signaling.pb.h"
#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"

namespace tlv::comm {

// Everything the authentication request carries that varies between requests.
struct AuthRequestContents {
    // The application's signed credentials.
    std::string scopeId;
    std::int64_t userId = 0;
    std::int64_t appId = 0;
    std::int64_t expires = 0;
    std::string salt;
    std::string signature;

    bool autopublishAudio = false;
    bool autopublishVideo = false;
    std::string version;     // the engine's client version
    std::string authRandom;  // fresh for each request
    // This client's ICE credentials of the two media links; only the local halves are sent.
    netio::IceCredentials firstLinkIce;
    netio::IceCredentials secondLinkIce;
    std::string fingerprint;  // of this client's DTLS certificate
    std::string streamerHost;
    std::uint16_t streamerPort = 0;
    std::string userDevice;
};

// The ClientMessage that opens a management link.
ClientMessage buildAuthRequestMessage(const AuthRequestContents& contents);

// Checks the streamer's first reply and returns its AuthResponse. Throws
// CommunicationException: 2007 for a reply of another type; for a rejection, the code
// the streamer's reason maps to (2003, 2004, 2011, otherwise 2007).
const AuthResponse& checkAuthReply(const ServerMessage& reply);

// The descriptions of the first and the second media link towards the server,
// from an accepted AuthResponse and the credentials this client sent. Throws
// CommunicationException (2007) when a candidate is not an IP address literal.
std::array<MediaEndpointDescription, 2> serverEndpointDescriptions(
    const AuthResponse& response, const netio::IceCredentials& firstLinkLocal,
    const netio::IceCredentials& secondLinkLocal, const netio::TlsIdentity* identity);

}  // namespace tlv::comm
