#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tlv::logic {

// One remote user of a scope as the streamer describes it.
struct UserEvent {
    std::int64_t userId = -1;
    // 0 audio, 1 base video, 2 second video, 3 screen.
    std::array<std::uint32_t, 4> ssrcs{};
    bool isConnected = false;
    bool audioPublished = false;
    bool videoPublished = false;
    bool screenPublished = false;
    // Ids of the local sinks showing the user's camera and screen; empty until they exist.
    std::string videoSinkId;
    std::string screenSinkId;
    // Set by the streamer; handed on to the video channel with the user's streams.
    bool streamerFlag = false;
};

}  // namespace tlv::logic
