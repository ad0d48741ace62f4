#pragma once

#include <cstdint>

namespace tlv::netio {

// One packet buffer handed out by a PacketPool. Link layers may write their own headers
// into the headroom in front of data without copying the payload.
struct NetworkPacket {
    std::uint8_t* data = nullptr;  // first payload byte
    std::uint16_t length = 0;      // payload bytes asked for
    std::uint16_t capacity = 0;    // length + headroom
    std::uint8_t headroom = 0;     // bytes of the chunk in front of data
};

}  // namespace tlv::netio
