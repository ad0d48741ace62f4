#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::media {

// One receiver report about the network test's stream.
struct NetworkTestReport {
    std::int64_t time = 0;  // arrival, microseconds since 1970
    std::int32_t cumulativeLost = 0;
    std::uint32_t fractionLost = 0;  // 0..255
    std::int32_t jitterMs = 0;
    std::int32_t rttMs = 0;
};

// Receiver reports the streamer sends during a whole test, one every two seconds.
constexpr int kExpectedNetworkTestReports = 7;

// How many packets of `packetSize` bytes carry `rateKbps` for `duration`, and how far apart
// they go; no packets for a rate or duration too small to fill one.
struct NetworkTestSchedule {
    std::int32_t count = 0;
    std::chrono::milliseconds interval{0};
};
NetworkTestSchedule networkTestSchedule(std::int64_t rateKbps, std::size_t packetSize,
                                        std::chrono::milliseconds duration);

// The test's score, 0 (good) to 6: 2 without any report; otherwise 2 for at most three
// reports and 1 for four or five, 2 for more than 8 % of the `sent` packets lost and 1 for
// more than 2 %, 1 for a median jitter over 12 ms, 1 for a mean RTT over 500 ms. Logs the
// figures with the transport type.
int scoreNetworkTest(const std::vector<NetworkTestReport>& reports, std::int32_t sent, MediaTransportType type);

}  // namespace tlv::media
