#pragma once

#include "tlv_sdk/src/client/core/media/video/FecCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tlv::media::video {

// Reed-Solomon over GF(2^8) with jerasure's Vandermonde coding matrix, built once per shape.
// Blocks may sit at any address and have any size: the library works on 16-byte-aligned
// copies, since gf-complete refuses region pairs of different alignment.
class FecJerasure : public FecCodec {
public:
    FecJerasure() = default;
    ~FecJerasure() override;

    FecJerasure(const FecJerasure&) = delete;
    FecJerasure& operator=(const FecJerasure&) = delete;

    bool setup(int k, int m) override;
    void encode(std::uint8_t* const* data, std::uint8_t* const* coding, int size) override;
    bool decode(const int* erasures, std::uint8_t* const* data, std::uint8_t* const* coding, int size) override;

    // The coding matrix (m rows of k), null before a successful setup.
    const int* matrix() const { return matrix_; }

private:
    // Aligned copies of the k + m blocks, each `size` rounded up to 16 bytes.
    void prepareScratch(int size);
    std::uint8_t* scratchBlock(int index);

    int k_ = -1;
    int m_ = -1;
    int* matrix_ = nullptr;  // from the library's malloc
    int stride_ = 0;
    std::vector<std::uint8_t> scratch_;
    std::vector<char*> scratchData_;
    std::vector<char*> scratchCoding_;
};

}  // namespace tlv::media::video
