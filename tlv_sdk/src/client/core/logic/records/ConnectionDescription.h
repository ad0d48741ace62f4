#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tlv_sdk/src/client/core/logic/records/TransportSettings.h"
#include "tlv_sdk/src/client/core/media/control/VideoStreamSettings.h"

namespace tlv::logic {

// The application's signed credentials for joining one scope.
struct AuthDetails {
    std::int64_t appId = 0;
    std::int64_t userId = 0;
    std::int64_t expires = 0;
    std::string salt;
    std::string signature;
};

// Everything one scope connection needs to reach and join its scope.
struct ConnectionDescription {
    // "host:port/scopeId" of a known streamer; when empty the streamer is resolved by scope id.
    std::string url;
    std::string scopeId;
    bool autopublishAudio = false;
    bool autopublishVideo = false;
    // Limits of the camera stream published in this scope.
    media::VideoStreamSettings videoStream{640, 480, 512, true, false};
    AuthDetails authDetails;
    // The credentials as the application gave them (compact JSON), for the streamer resolver.
    std::string authDetailsText;
    std::string streamerHost;
    std::uint16_t streamerPort = 0;
    // A second address of the same streamer, for networks that cannot reach the first.
    bool hasAuxiliaryEndpoint = false;
    std::string auxiliaryHost;
    std::uint16_t auxiliaryPort = 0;
    // Bounds both the authentication reply and the wait for the media links.
    int connectionTimeout = 3000;
    TransportSettings transportSettings;
    // Describes the user's device to the streamer.
    std::string userDevice = "Unknown";
    // Where a recording of the scope would go; this engine does not record, and refuses
    // a description that asks for it.
    std::optional<std::string> recordingTarget;
};

}  // namespace tlv::logic
