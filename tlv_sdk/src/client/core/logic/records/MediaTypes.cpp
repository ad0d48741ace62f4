#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"

#include <algorithm>
#include <cctype>

namespace tlv {

std::string mediaTypeToString(MediaType type) {
    switch (type) {
    case MEDIA_TYPE_AUDIO:
        return "audio";
    case MEDIA_TYPE_VIDEO:
        return "video";
    case MEDIA_TYPE_SCREEN:
        return "screen";
    }
    return "UNKNOWN_MEDIA_TYPE";
}

std::string mediaTransportTypeToString(MediaTransportType type) {
    switch (type) {
    case MEDIA_TRANSPORT_TYPE_NOT_CONNECTED:
        return "MEDIA_TRANSPORT_TYPE_NOT_CONNECTED";
    case MEDIA_TRANSPORT_TYPE_UDP_RELAY:
        return "MEDIA_TRANSPORT_TYPE_UDP_RELAY";
    case MEDIA_TRANSPORT_TYPE_UDP_P2P:
        return "MEDIA_TRANSPORT_TYPE_UDP_P2P";
    case MEDIA_TRANSPORT_TYPE_TCP_RELAY:
        return "MEDIA_TRANSPORT_TYPE_TCP_RELAY";
    }
    return "UNKNOWN_TRANSPORT_TYPE";
}

namespace logic {

MediaType parseMediaType(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "video") {
        return MEDIA_TYPE_VIDEO;
    }
    return lower == "screen" ? MEDIA_TYPE_SCREEN : MEDIA_TYPE_AUDIO;
}

}  // namespace logic

}  // namespace tlv
