#include "tlv_sdk/src/common/ratecontrol/SenderReportHistory.h"

namespace tlv::media {

void SenderReportHistory::add(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp) {
    auto& reports = reports_[ssrc];
    reports.push_back({ntpMicros, rtpTimestamp});
    if (reports.size() > kReportsPerSsrc) {
        reports.pop_front();
    }
}

std::optional<std::int64_t> SenderReportHistory::sendTimeMicros(std::uint32_t ssrc,
                                                                std::uint32_t rtpTimestamp) const {
    const auto found = reports_.find(ssrc);
    if (found == reports_.end()) {
        return std::nullopt;
    }
    for (auto report = found->second.rbegin(); report != found->second.rend(); ++report) {
        const std::uint32_t ticksSinceReport = rtpTimestamp - report->rtpTimestamp;
        if (static_cast<std::int32_t>(ticksSinceReport) < 0) {
            continue;
        }
        return report->ntpMicros
               + static_cast<std::int64_t>(std::uint64_t{ticksSinceReport} * 1000000 / kVideoClockRate);
    }
    return std::nullopt;
}

void SenderReportHistory::clear() {
    reports_.clear();
}

}  // namespace tlv::media
