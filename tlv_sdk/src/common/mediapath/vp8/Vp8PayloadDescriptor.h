#pragma once

#include <cstddef>
#include <cstdint>

namespace tlv::utils::vp8 {

struct PayloadDescriptor {
    bool nonReference = false;        // N
    bool startOfPartition = false;    // S
    std::uint8_t partitionIndex = 0;  // PartID, 0-7
    std::uint16_t pictureId = 0;      // 7 or 15 bits
    std::uint8_t pictureIdBits = 7;   // its width on the wire: senders wrap it there
};

// Reads the VP8 payload descriptor at the start of an RTP payload of `length` bytes. Only
// the extended form with a picture ID and without T/K is accepted. Returns the descriptor's
// length (3, 4 or 5) and fills `descriptor`, or returns 0 (descriptor untouched) for a
// refused or cut-off descriptor.
std::size_t parsePayloadDescriptor(const std::uint8_t* payload, std::size_t length, PayloadDescriptor& descriptor);

}  // namespace tlv::utils::vp8
