#pragma once

#include <cstdint>
#include <string>

namespace tlv::logic {

// A streamer address as "host:port" texts name it: the one a connection dials (the
// description's own or its auxiliary one), or one a streamer resolver answers.
struct StreamerEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

}  // namespace tlv::logic
