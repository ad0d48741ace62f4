#pragma once

#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

// What a lossy link did to a RED + FEC video stream and what the receiver made of it: the
// media packets lost, those the jitter buffer handed on all the same (rebuilt), and the FEC
// blocks the sender announced, of which the repairable ones (no more media lost than repair
// packets arrived) and of those the repaired ones (every lost media packet handed on).
// Fewer than 65536 packets a tally: sequence numbers are told apart without unwrapping.
namespace tlv::test::video_stream {

class FecTally {
public:
    struct Figures {
        std::size_t media = 0;  // media packets sent
        std::size_t repairs = 0;
        std::size_t lost = 0;  // media packets
        std::size_t rebuilt = 0;
        std::size_t lostInRepairable = 0;  // lost media packets in repairable blocks
        std::size_t blocksWithLoss = 0;
        std::size_t repairableBlocks = 0;
        std::size_t repairedBlocks = 0;
    };

    // Every RTP datagram sent, with whether the link lost it; on one thread.
    void onSent(const std::uint8_t* data, int length, bool lost);
    // A media packet the receiver handed on.
    void onReleased(std::uint16_t sequence);
    // Packets sent from now on are not counted: their blocks may still be on their way.
    void cut();
    Figures figures() const;

private:
    mutable std::mutex mutex_;
    bool cut_ = false;
    std::size_t media_ = 0;
    std::vector<Bytes> repairs_;
    std::vector<bool> repairLost_;
    std::set<std::uint16_t> lost_;
    std::set<std::uint16_t> released_;
};

}  // namespace tlv::test::video_stream
