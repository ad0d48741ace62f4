/*
 * Sorts packets into RTP and RTCP, counts a frame at each change of RTP time stamp and puts the
 * totals into one line of text.
 */
#include "tests/tlv_sdk/support/RtpTally.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::test {

void RtpTally::count(const std::uint8_t* data, std::size_t length) {
    if (utils::rtp::isRtcp(data, length)) {
        ++rtcpPackets_;
        return;
    }
    // Too short to hold the time stamp in bytes 4 to 7, so it is not counted at all.
    if (length < 8) {
        return;
    }
    const std::uint32_t timestamp = static_cast<std::uint32_t>(data[4]) << 24 | data[5] << 16 | data[6] << 8 | data[7];
    // The first packet starts a frame even with time stamp 0; stamps 100, 100, 200 make two
    // frames.
    frames_ += rtpPackets_ == 0 || timestamp != lastTimestamp_ ? 1 : 0;
    lastTimestamp_ = timestamp;
    ++rtpPackets_;
}

std::string RtpTally::describe() const {
    return std::to_string(frames_) + " frames in " + std::to_string(rtpPackets_) + " RTP packets, " +
           std::to_string(rtcpPackets_) + " RTCP packets";
}

std::string describeSent(const std::vector<std::vector<std::uint8_t>>& packets) {
    RtpTally tally;
    for (const auto& packet : packets) {
        tally.count(packet.data(), packet.size());
    }
    return tally.describe();
}

}  // namespace tlv::test
