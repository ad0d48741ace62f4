#pragma once

#include <array>
#include <cstdint>

namespace tlv::logic {

// What a scope connection attached for one remote user, so that it can be detached again.
struct RemoteUserState {
    std::int64_t userId = -1;
    // As the user joined: audio, base video, second video, screen.
    std::array<std::uint32_t, 4> ssrcs{};
    bool streamerFlag = false;
    bool audio = false;
    bool video = false;
    bool screen = false;
};

}  // namespace tlv::logic
