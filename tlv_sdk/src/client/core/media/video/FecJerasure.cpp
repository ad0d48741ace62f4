#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"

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

FecJerasure::~FecJerasure() { std::free(matrix_); }

bool FecJerasure::setup(int k, int m) {
    if (k == k_ && m == m_) {
        return matrix_ != nullptr;
    }
    k_ = k;
    m_ = m;
    // Built before the old one is freed, so a rebuilt matrix never reuses its address.
    int* fresh = (k > 0 && m > 0) ? reed_sol_vandermonde_coding_matrix(k, m, kWordSize) : nullptr;
    std::free(matrix_);
    matrix_ = fresh;
    return matrix_ != nullptr;
}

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

bool FecJerasure::decode(const int* erasures, std::uint8_t* const* data, std::uint8_t* const* coding, int size) {
    if (matrix_ == nullptr || size <= 0) {
        return false;
    }
    // The library indexes its tables by these without checking them.
    for (const int* erased = erasures; *erased >= 0; ++erased) {
        if (*erased >= k_ + m_) {
            return false;
        }
    }
    prepareScratch(size);
    const auto block = [&](int index) { return index < k_ ? data[index] : coding[index - k_]; };
    for (int i = 0; i < k_ + m_; ++i) {
        std::memcpy(scratchBlock(i), block(i), size);
    }
    if (jerasure_matrix_decode(k_, m_, kWordSize, matrix_, 1, const_cast<int*>(erasures), scratchData_.data(),
                               scratchCoding_.data(), stride_) != 0) {
        return false;
    }
    for (const int* erased = erasures; *erased >= 0; ++erased) {
        std::memcpy(block(*erased), scratchBlock(*erased), size);
    }
    return true;
}

}  // namespace tlv::media::video
