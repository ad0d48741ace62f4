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
    const std::deque<Report>* reports = reportsOf(ssrc);
    if (!reports) {
        return std::nullopt;
    }
    for (auto report = reports->rbegin(); report != reports->rend(); ++report) {
        const std::uint32_t ticksSinceReport = rtpTimestamp - report->rtpTimestamp;
        if (static_cast<std::int32_t>(ticksSinceReport) < 0) {
            continue;
        }
        return report->ntpMicros
               + static_cast<std::int64_t>(std::uint64_t{ticksSinceReport} * 1000000 / kVideoClockRate);
    }
    return std::nullopt;
}

std::optional<std::int64_t> SenderReportHistory::wallClockMicrosWithin(std::uint32_t ssrc, std::uint32_t rtpTimestamp,
                                                                       std::uint32_t maxTicksAfter) const {
    const std::deque<Report>* reports = reportsOf(ssrc);
    if (!reports) {
        return std::nullopt;
    }
    for (auto report = reports->rbegin(); report != reports->rend(); ++report) {
        const std::uint32_t ticksSinceReport = rtpTimestamp - report->rtpTimestamp;
        if (ticksSinceReport > maxTicksAfter) {
            continue;
        }
        const std::uint64_t micros =
            (std::uint64_t{ticksSinceReport} * 1000000 + kVideoClockRate / 2) / kVideoClockRate;
        return report->ntpMicros + static_cast<std::int64_t>(micros);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SenderReportHistory::oldestRtpTimestamp(std::uint32_t ssrc) const {
    const std::deque<Report>* reports = reportsOf(ssrc);
    if (!reports || reports->empty()) {
        return std::nullopt;
    }
    return reports->front().rtpTimestamp;
}

const std::deque<SenderReportHistory::Report>* SenderReportHistory::reportsOf(std::uint32_t ssrc) const {
    const auto found = reports_.find(ssrc);
    return found == reports_.end() ? nullptr : &found->second;
}

void SenderReportHistory::clear() {
    reports_.clear();
}

}  // namespace tlv::media
