/*
 * Plans the packets of a network test and scores its outcome. networkTestSchedule turns rate,
 * packet size and duration into a count and a spacing; scoreNetworkTest later adds up penalty
 * points for few reports, loss, jitter and round-trip time. The functions keep no state between
 * calls.
 */
#include "tlv_sdk/src/client/core/media/control/NetworkTestScore.h"

#include "tlv_sdk/src/common/Log.h"

#include <algorithm>
#include <numeric>
#include <ostream>

namespace tlv::media {
namespace {

constexpr std::int32_t kHighJitterMs = 12;
constexpr float kHighRttMs = 500;

// Mean, sample variance, minimum, maximum and median (the middle element, the upper one of an
// even count) of a non-empty series.
struct Summary {
    float mean = 0;
    float variance = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t median = 0;
};

// Takes a copy because it sorts. For 30, 4, 20, 10 the mean is 16, the variance 392 / 3, about
// 130.7, and the median values[2] = 20. An empty series would make front() and back() undefined,
// so callers check first.
Summary summarise(std::vector<std::int32_t> values) {
    std::sort(values.begin(), values.end());
    const auto n = static_cast<float>(values.size());
    Summary summary;
    summary.mean = static_cast<float>(std::accumulate(values.begin(), values.end(), std::int64_t{0})) / n;
    // A single value keeps variance 0; n - 1 would divide by zero.
    if (values.size() > 1) {
        float squares = 0;
        for (const std::int32_t value : values) {
            squares += (static_cast<float>(value) - summary.mean) * (static_cast<float>(value) - summary.mean);
        }
        summary.variance = squares / (n - 1);
    }
    summary.minimum = values.front();
    summary.maximum = values.back();
    summary.median = values[values.size() / 2];
    return summary;
}

std::ostream& operator<<(std::ostream& out, const Summary& summary) {
    return out << summary.mean << "/" << summary.variance << "/" << summary.minimum << "/" << summary.maximum << "/"
               << summary.median;
}

int scoreForReportCount(std::size_t count) {
    if (count <= 3) {
        return 2;
    }
    return count <= 5 ? 1 : 0;
}

// Reports of loss with nothing sent count as no loss.
int scoreForLoss(std::int32_t lost, std::int32_t sent) {
    if (lost <= 0 || sent <= 0) {
        return 0;
    }
    // Widened before the multiplication so that it cannot overflow. The division drops the
    // fraction: 17 lost of 200 is 8 % and scores 1, 18 of 200 is 9 % and scores 2.
    const std::int64_t percent = std::int64_t{lost} * 100 / sent;
    if (percent > 8) {
        return 2;
    }
    return percent > 2 ? 1 : 0;
}

}  // namespace

NetworkTestSchedule networkTestSchedule(std::int64_t rateKbps, std::size_t packetSize,
                                        std::chrono::milliseconds duration) {
    NetworkTestSchedule schedule;
    const std::int64_t bits = rateKbps * duration.count();  // kbit/s times ms
    if (bits <= 0 || packetSize == 0) {
        return schedule;
    }
    // Rounds down to whole packets: 1000 kbit/s for 2000 ms is 2,000,000 bits, which 1000-byte
    // packets carry in 250, sent 8 ms apart.
    schedule.count = static_cast<std::int32_t>(bits / static_cast<std::int64_t>(packetSize * 8));
    if (schedule.count > 0) {
        schedule.interval = duration / schedule.count;
    }
    return schedule;
}

int scoreNetworkTest(const std::vector<NetworkTestReport>& reports, std::int32_t sent, MediaTransportType type) {
    if (reports.empty()) {
        return 2;
    }
    std::vector<std::int32_t> jitters;
    std::vector<std::int32_t> rtts;
    for (const NetworkTestReport& report : reports) {
        jitters.push_back(report.jitterMs);
        rtts.push_back(report.rttMs);
    }
    const Summary jitter = summarise(jitters);
    const Summary rtt = summarise(rtts);
    // The loss figure is a running total, so the last report covers the whole test; reports must
    // be in order of arrival.
    const std::int32_t lost = reports.back().cumulativeLost;

    int score = scoreForReportCount(reports.size()) + scoreForLoss(lost, sent);
    // The median ignores a lone spike: jitters of 10, 11 and 90 ms give 11 and no penalty.
    if (jitter.median > kHighJitterMs) {
        ++score;
    }
    if (rtt.mean > kHighRttMs) {
        ++score;
    }
    TLV_LOG_NOTE("network test result: score " << score << "; type " << mediaTransportTypeToString(type)
                                                << "; reports " << reports.size() << "/" << kExpectedNetworkTestReports
                                                << "; packets " << sent << "; lost " << lost << "; rtt " << rtt
                                                << "; jitter " << jitter);
    return score;
}

}  // namespace tlv::media
