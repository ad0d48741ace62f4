#pragma once

#include <cstdint>

namespace tlv::media {

// How the local camera stream is sent.
struct VideoStreamSettings {
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    std::int32_t maxFps = 0;
    bool useAdaptation = false;
    bool autoFec = false;
};

}  // namespace tlv::media
