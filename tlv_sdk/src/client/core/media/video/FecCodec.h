#pragma once

#include <cstdint>

namespace tlv::media::video {

// Erasure code of the video FEC: k data blocks protected by m coding blocks of equal size.
class FecCodec {
public:
    virtual ~FecCodec() = default;

    // Prepares the code for k data and m coding blocks; false when it cannot be built.
    virtual bool setup(int k, int m) = 0;
    // Fills the m coding blocks from the k data blocks, `size` bytes each.
    virtual void encode(std::uint8_t* const* data, std::uint8_t* const* coding, int size) = 0;
    // Restores the data blocks listed in `erasures` (indices 0..k-1 data, k..k+m-1 coding,
    // terminated by -1) in place, leaving erased coding blocks as they are; false when they
    // cannot be restored.
    virtual bool decode(const int* erasures, std::uint8_t* const* data, std::uint8_t* const* coding, int size) = 0;
};

}  // namespace tlv::media::video
