#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace tlv::test {

// Decides which packets a test transport loses: a share of them, chosen by a seeded random
// sequence so a test loses the same ones every run. Any thread.
class PacketLoss {
public:
    void set(double share, std::uint32_t seed) {
        std::lock_guard<std::mutex> lock(mutex_);
        loss_ = std::bernoulli_distribution(share);
        random_.seed(seed);
    }
    // True (and counted) when the next packet is lost.
    bool loseNext() {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool lose = loss_(random_);
        lost_ += lose ? 1 : 0;
        return lose;
    }
    int lost() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lost_;
    }

private:
    mutable std::mutex mutex_;
    std::bernoulli_distribution loss_{0.0};
    std::mt19937 random_;
    int lost_ = 0;
};

}  // namespace tlv::test
