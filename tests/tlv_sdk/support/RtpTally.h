#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlv::test {

// RTP packets and the frames they carry (runs of one time stamp) and RTCP packets, counted on
// one thread and read on any, for a failing test's message.
class RtpTally {
public:
    void count(const std::uint8_t* data, std::size_t length);

    int rtpPackets() const { return rtpPackets_; }
    int frames() const { return frames_; }
    // "52 frames in 130 RTP packets, 12 RTCP packets"
    std::string describe() const;

private:
    std::atomic<int> rtpPackets_{0};
    std::atomic<int> frames_{0};
    std::atomic<int> rtcpPackets_{0};
    std::uint32_t lastTimestamp_ = 0;
};

// What one end of a link sent.
std::string describeSent(const std::vector<std::vector<std::uint8_t>>& packets);

}  // namespace tlv::test
