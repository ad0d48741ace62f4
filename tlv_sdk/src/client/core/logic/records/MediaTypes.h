#pragma once

#include <cstdint>
#include <string>

namespace tlv {

// Kind of media of a stream or link. Media links exist for audio and video only;
// a link's index equals its media type.
enum MediaType : std::int32_t {
    MEDIA_TYPE_AUDIO = 0,
    MEDIA_TYPE_VIDEO = 1,
    MEDIA_TYPE_SCREEN = 2,
};

// How the media of one transport currently travels.
enum MediaTransportType : std::int32_t {
    MEDIA_TRANSPORT_TYPE_NOT_CONNECTED = 0,
    MEDIA_TRANSPORT_TYPE_UDP_RELAY = 1,
    MEDIA_TRANSPORT_TYPE_UDP_P2P = 2,
    MEDIA_TRANSPORT_TYPE_TCP_RELAY = 3,
};

// "audio", "video", "screen", or "UNKNOWN_MEDIA_TYPE" for a value outside the enum.
std::string mediaTypeToString(MediaType type);

// The type's own name, or "UNKNOWN_TRANSPORT_TYPE" for a value outside the enum.
std::string mediaTransportTypeToString(MediaTransportType type);

namespace logic {
// "audio", "video" or "screen" in any letter case; any other text counts as audio.
MediaType parseMediaType(const std::string& name);
}  // namespace logic

}  // namespace tlv
