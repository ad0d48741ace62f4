/*
 * Keeps the statistics record of one received stream. Bytes and frames pile up in counters until
 * updateRates turns them into smoothed rates, while the two report methods overwrite their fields
 * at once.
 */
#include "tlv_sdk/src/client/core/media/video/DownlinkStreamStats.h"

#include <algorithm>

namespace tlv::media::video {
namespace {

constexpr std::int32_t kDownlink = 1;
constexpr std::uint32_t kTicksPerMs = 90;

// Rounds to the nearest percent: 2 of 3 gives 67. The total must not be 0, so the caller checks
// for that.
std::int32_t percentOf(std::uint32_t count, std::uint16_t total) {
    return static_cast<std::int32_t>(static_cast<float>(count * 100.0 / total) + 0.5f);
}

}  // namespace

DownlinkStreamStats::DownlinkStreamStats(std::int64_t userId, std::uint32_t ssrc, std::uint8_t layer)
    : userId_(userId), ssrc_(ssrc), layer_(layer) {
    clear();
}

// The record is rebuilt with its identity. The zero timestamp makes the next updateRates start a
// new period.
void DownlinkStreamStats::clear() {
    record_ = MediaStats{};
    record_.userId = userId_;
    record_.ssrc = ssrc_;
    record_.direction = kDownlink;
    record_.layer = layer_;
    frames_ = 0;
    bytes_ = 0;
    computations_ = 0;
}

bool DownlinkStreamStats::onDecodedFrame(std::int32_t width, std::int32_t height) {
    ++frames_;
    if (width == record_.width && height == record_.height) {
        return false;
    }
    record_.width = width;
    record_.height = height;
    return true;
}

void DownlinkStreamStats::updateRates(std::int64_t now, std::int32_t avOffsetMs) {
    if (record_.timestamp == 0) {
        record_.timestamp = now;
    }
    const std::int64_t elapsed = now - record_.timestamp;
    if (elapsed < kRatePeriodMicros) {
        return;
    }
    record_.avOffset = avOffsetMs;
    // Bytes go in unscaled, so netBps is in bytes per second. Both rates must be computed before
    // computations_ goes up, since 0 marks the first period.
    record_.netBps = smoothed(bytes_, elapsed, record_.netBps);
    record_.fps = smoothed(frames_, elapsed, record_.fps);
    record_.timestamp = now;
    computations_ = std::min(computations_ + 1, kMaxComputations);
}

// Two seconds' worth of the counter is taken out (the rest stays for the next period) and
// moved halfway into the field, which starts at the first value.
std::int32_t DownlinkStreamStats::smoothed(std::uint64_t& counter, std::int64_t elapsed, std::int32_t field) const {
    // 50 frames in 2.5 seconds give a sample of 40, or 20 per second, and 10 frames stay in the
    // counter.
    const std::uint64_t sample = counter * static_cast<std::uint64_t>(kRatePeriodMicros) / static_cast<std::uint64_t>(elapsed);
    counter -= sample;
    const auto perSecond = static_cast<std::int32_t>((sample + 1) / 2);
    if (computations_ == 0) {
        return perSecond;
    }
    // From 10 towards 20 the field moves to 15.
    return field + ((perSecond - field) >> 1);
}

void DownlinkStreamStats::onReceiverReport(std::int64_t now, std::uint32_t cumulativeLost, std::uint8_t fractionLost,
                                           std::uint32_t jitter) {
    record_.timeA = now;
    record_.cumulativePacketLoss = static_cast<std::int32_t>(cumulativeLost);
    // Turns 1/256 units into a rounded percentage: 128 gives 50.
    record_.fractionLoss = static_cast<std::int32_t>(fractionLost / 2.56 + 0.5);
    // 900 ticks are 10 ms.
    record_.interarrivalJitter = static_cast<std::int32_t>(jitter / kTicksPerMs);
}

void DownlinkStreamStats::onRecoveryReport(std::int64_t now, std::uint16_t packets, std::uint32_t lost,
                                           std::uint32_t recovered) {
    record_.downlinkTime = now;
    record_.valueB = packets == 0 ? 0 : percentOf(lost, packets);
    record_.valueA = packets == 0 ? 0 : percentOf(recovered, packets);
}

}  // namespace tlv::media::video
