/*
 * Computes parity blocks and restores erased data blocks with the jerasure library. setup picks
 * the coding matrix for a shape, and encode and decode then copy the caller's blocks into aligned
 * scratch memory, run the library there and copy the results back. Without a successful setup,
 * encode does nothing and decode returns false. Matrix and scratch are shared by the calls, so one
 * instance cannot serve two at once.
 */
#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerasure.h>
#include <reed_sol.h>
}

namespace tlv::media::video {
namespace {

constexpr int kWordSize = 8;  // GF(2^8)
constexpr int kAlignment = 16;

}  // namespace

// The library allocates its matrices with malloc, so delete would be wrong here.
void FecJerasure::FreeMatrix::operator()(int* matrix) const { std::free(matrix); }

FecJerasure::~FecJerasure() = default;

bool FecJerasure::setup(int k, int m) {
    k_ = k;
    m_ = m;
    // Cleared first, so a failed setup does not leave the previous shape's matrix in use.
    matrix_ = nullptr;
    if (k <= 0 || m <= 0) {
        return false;
    }
    const auto shape = std::make_pair(k, m);
    if (const auto found = matrices_.find(shape); found != matrices_.end()) {
        matrix_ = found->second.get();
        return true;
    }
    // Null when k + m exceeds 256, the number of elements in the field.
    std::unique_ptr<int, FreeMatrix> fresh(reed_sol_vandermonde_coding_matrix(k, m, kWordSize));
    if (!fresh) {
        return false;
    }
    // Frees every kept matrix, so pointers obtained earlier from matrix() become invalid.
    if (matrices_.size() >= kMaxShapes) {
        matrices_.clear();
    }
    matrix_ = matrices_.emplace(shape, std::move(fresh)).first->second.get();
    return true;
}

// Rounds the stride up, 1201 bytes to 1216 for example, and zeroes everything, so the padding does
// not affect the result. The block pointers are set anew because assign may move the buffer.
void FecJerasure::prepareScratch(int size) {
    stride_ = (size + kAlignment - 1) / kAlignment * kAlignment;
    scratch_.assign(static_cast<std::size_t>(stride_) * (k_ + m_) + kAlignment, 0);
    scratchData_.resize(k_);
    scratchCoding_.resize(m_);
    for (int i = 0; i < k_; ++i) {
        scratchData_[i] = reinterpret_cast<char*>(scratchBlock(i));
    }
    for (int i = 0; i < m_; ++i) {
        scratchCoding_[i] = reinterpret_cast<char*>(scratchBlock(k_ + i));
    }
}

// Data blocks come first, then coding blocks from index k_. Aligning the start skips at most 15
// bytes, which the extra kAlignment bytes in the buffer cover.
std::uint8_t* FecJerasure::scratchBlock(int index) {
    const auto base = reinterpret_cast<std::uintptr_t>(scratch_.data());
    const std::uintptr_t aligned = (base + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    return reinterpret_cast<std::uint8_t*>(aligned) + static_cast<std::size_t>(stride_) * index;
}

void FecJerasure::encode(std::uint8_t* const* data, std::uint8_t* const* coding, int size) {
    if (matrix_ == nullptr || size <= 0) {
        return;
    }
    prepareScratch(size);
    for (int i = 0; i < k_; ++i) {
        std::memcpy(scratchData_[i], data[i], size);
    }
    jerasure_matrix_encode(k_, m_, kWordSize, matrix_, scratchData_.data(), scratchCoding_.data(), stride_);
    for (int i = 0; i < m_; ++i) {
        std::memcpy(coding[i], scratchCoding_[i], size);
    }
}

// erasures ends with a negative index; data blocks count from 0 and coding blocks from k_. Erased
// entries of data receive the results, and a false return leaves them untouched.
bool FecJerasure::decode(const int* erasures, std::uint8_t* const* data, std::uint8_t* const* coding, int size) {
    if (matrix_ == nullptr || size <= 0) {
        return false;
    }
    // The library indexes its tables by these without checking them.
    std::vector<int> erased(static_cast<std::size_t>(k_ + m_), 0);
    int erasedCount = 0;
    for (const int* index = erasures; *index >= 0; ++index) {
        if (*index >= k_ + m_) {
            return false;
        }
        // An index listed twice counts once.
        erasedCount += erased[*index] == 0 ? 1 : 0;
        erased[*index] = 1;
    }
    if (erasedCount > m_) {
        return false;
    }
    if (std::find(erased.begin(), erased.begin() + k_, 1) == erased.begin() + k_) {
        return true;  // only coding blocks are missing
    }
    prepareScratch(size);
    for (int i = 0; i < k_ + m_; ++i) {
        if (erased[i] == 0) {
            std::memcpy(scratchBlock(i), i < k_ ? data[i] : coding[i - k_], size);
        }
    }
    // Each erased data block is the product of its row of the inverted matrix with k
    // surviving blocks.
    std::vector<int> decodingMatrix(static_cast<std::size_t>(k_) * k_);
    // Filled with the first k intact blocks: for k = 4, m = 2 and block 1 erased, these are 0, 2,
    // 3 and 4.
    std::vector<int> survivors(static_cast<std::size_t>(k_));
    if (jerasure_make_decoding_matrix(k_, m_, kWordSize, matrix_, erased.data(), decodingMatrix.data(),
                                      survivors.data()) != 0) {
        return false;
    }
    for (int i = 0; i < k_; ++i) {
        if (erased[i] != 0) {
            // Reads survivors only, so the order in which erased blocks are rebuilt does not
            // matter.
            jerasure_matrix_dotprod(k_, kWordSize, decodingMatrix.data() + static_cast<std::size_t>(i) * k_,
                                    survivors.data(), i, scratchData_.data(), scratchCoding_.data(), stride_);
            std::memcpy(data[i], scratchBlock(i), size);
        }
    }
    return true;
}

}  // namespace tlv::media::video
