#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace tlv::test {

// Decides which packets a test transport loses: a share of them, chosen by a seeded random
// sequence so a test loses the same ones every run, singly or in runs of `burst` packets
// (the share stays the same). Any thread.
class PacketLoss {
public:
    void set(double share, std::uint32_t seed, std::uint32_t burst = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A run starts on a packet outside one with the chance that makes `share` of all lost.
        const double runs = share / (burst - share * (burst - 1));
        loss_ = std::bernoulli_distribution(runs);
        burst_ = burst;
        runLeft_ = 0;
        random_.seed(seed);
    }
    // True (and counted) when the next packet is lost.
    bool loseNext() {
        std::lock_guard<std::mutex> lock(mutex_);
        bool lose = runLeft_ > 0;
        if (lose) {
            --runLeft_;
        } else if (loss_(random_)) {
            lose = true;
            runLeft_ = burst_ - 1;
        }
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
    std::uint32_t burst_ = 1;
    std::uint32_t runLeft_ = 0;
    std::mt19937 random_;
    int lost_ = 0;
};

}  // namespace tlv::test
