#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tlv::test {

// An RTCP feedback packet: header with the format and type, sender SSRC 0x01020304, media
// SSRC 0x05060708, then the FCI bytes.
inline std::vector<std::uint8_t> feedbackPacket(std::uint8_t format, std::uint8_t type,
                                                const std::vector<std::uint8_t>& fci) {
    std::vector<std::uint8_t> bytes(12 + fci.size());
    const std::uint8_t header[12] = {static_cast<std::uint8_t>(0x80 | format), type, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(header, header + 12, bytes.begin());
    std::copy(fci.begin(), fci.end(), bytes.begin() + 12);
    bytes[3] = static_cast<std::uint8_t>(bytes.size() / 4 - 1);
    return bytes;
}

}  // namespace tlv::test
