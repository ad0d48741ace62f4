#pragma once

#include "tlv_sdk/src/client/core/media/video/FecCodec.h"

#include <cstdint>
#include <memory>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tlv::media::video {

// Reed-Solomon over GF(2^8) with jerasure's Vandermonde coding matrix, built once per shape
// and kept while streams alternate between shapes. Decoding restores erased data blocks only:
// nobody reads a rebuilt coding block. Blocks may sit at any address and have any size: the
// library works on 16-byte-aligned copies, since gf-complete refuses region pairs of different
// alignment.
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
    struct FreeMatrix {
        void operator()(int* matrix) const;
    };
    // Matrices kept at most; a stream cycling through more shapes starts the set over.
    static constexpr std::size_t kMaxShapes = 128;

    // Aligned copies of the k + m blocks, each `size` rounded up to 16 bytes.
    void prepareScratch(int size);
    std::uint8_t* scratchBlock(int index);

    int k_ = -1;
    int m_ = -1;
    int* matrix_ = nullptr;  // one of matrices_
    std::map<std::pair<int, int>, std::unique_ptr<int, FreeMatrix>> matrices_;  // by (k, m)
    int stride_ = 0;
    std::vector<std::uint8_t> scratch_;
    std::vector<char*> scratchData_;
    std::vector<char*> scratchCoding_;
};

}  // namespace tlv::media::video
