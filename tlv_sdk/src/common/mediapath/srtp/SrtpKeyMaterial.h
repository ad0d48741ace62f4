#pragma once

#include <array>
#include <cstdint>

namespace tlv::netio {

// SRTP master key (16 bytes) followed by the master salt (14 bytes).
using SrtpKeyMaterial = std::array<std::uint8_t, 30>;

}  // namespace tlv::netio
