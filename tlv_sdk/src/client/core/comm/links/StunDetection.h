#pragma once

#include <cstdint>

namespace tlv::comm {

// A STUN message as opposed to media or ChannelData: at least the 20-byte header, a first byte
// below 2 and the magic cookie in bytes 4 to 7.
inline bool looksLikeStun(const std::uint8_t* bytes, unsigned length) {
    return length >= 20 && bytes[0] < 2 && bytes[4] == 0x21 && bytes[5] == 0x12 && bytes[6] == 0xA4 &&
           bytes[7] == 0x42;
}

}  // namespace tlv::comm
