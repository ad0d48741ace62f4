#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace tlv::media {

// Maps RTP timestamps of a remote sender to its wall clock through the (NTP time, RTP
// timestamp) pairs of its sender reports. Only the newest few reports per SSRC are kept,
// so the mapping keeps working however long the stream runs.
class SenderReportHistory {
public:
    static constexpr std::size_t kReportsPerSsrc = 3;
    static constexpr std::uint32_t kVideoClockRate = 90000;

    void add(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp);
    // Send time in microseconds since 1970 of a packet stamped rtpTimestamp, from the newest
    // report of that SSRC that is not after the packet; none without such a report.
    std::optional<std::int64_t> sendTimeMicros(std::uint32_t ssrc, std::uint32_t rtpTimestamp) const;
    // Wall clock of a packet stamped rtpTimestamp, rounded to the nearest microsecond, from the
    // newest report of that SSRC that the packet follows by at most maxTicksAfter ticks (modulo
    // 2^32); none without such a report.
    std::optional<std::int64_t> wallClockMicrosWithin(std::uint32_t ssrc, std::uint32_t rtpTimestamp,
                                                      std::uint32_t maxTicksAfter) const;
    // RTP timestamp of the oldest report kept for that SSRC.
    std::optional<std::uint32_t> oldestRtpTimestamp(std::uint32_t ssrc) const;
    void clear();

private:
    struct Report {
        std::int64_t ntpMicros;
        std::uint32_t rtpTimestamp;
    };

    const std::deque<Report>* reportsOf(std::uint32_t ssrc) const;

    std::map<std::uint32_t, std::deque<Report>> reports_;
};

}  // namespace tlv::media
