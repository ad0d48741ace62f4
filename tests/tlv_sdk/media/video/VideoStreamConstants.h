#pragma once

#include <cstdint>
#include <vector>

// The outgoing video stream the sender and FEC tests build: its SSRC and payload types.
namespace tlv::test::video_stream {

constexpr std::uint32_t kSsrc = 0x5EED0001;
constexpr std::uint8_t kRed = 116;
constexpr std::uint8_t kVp8 = 100;
constexpr std::uint8_t kFec = 117;

using Bytes = std::vector<std::uint8_t>;

}  // namespace tlv::test::video_stream
