#include "tlv_sdk/src/common/ratecontrol/SenderRateControl.h"

#include "tlv_sdk/src/common/ratecontrol/RembRate.h"
#include "tlv_sdk/src/common/ratecontrol/TcpFriendlyRate.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlv::media {

namespace {

constexpr std::int32_t kInitialRttMs = 300;
constexpr std::int64_t kXrPrecedenceMicros = 10000000;
constexpr std::int64_t kIncreaseIntervalMicros = 1000000;
constexpr std::uint64_t kMinPacketsForLoss = 20;
constexpr std::size_t kSummaryBlockEnd = 24;  // bytes an XR needs for its statistics summary

std::uint32_t saturatedRate(double rate) {
    return static_cast<std::uint32_t>(std::min(rate, double{std::numeric_limits<std::uint32_t>::max()}));
}

}  // namespace

SenderRateControl::SenderRateControl() {
    reset();
}

void SenderRateControl::reset() {
    rttMs_ = kInitialRttMs;
    lossPercent_ = 0;
    for (auto& entry : rembRates_) {
        entry.second.reset();
    }
    rembRate_ = 0;
    currentRate_ = initialRate_;
    lastIncrease_ = 0;
    lastDecrease_ = 0;
    reportStates_.clear();
}

void SenderRateControl::registerSsrc(std::uint32_t ssrc) {
    rembRates_[ssrc].reset();
}

void SenderRateControl::unregisterSsrc(std::uint32_t ssrc) {
    rembRates_.erase(ssrc);
}

bool SenderRateControl::onRtcp(const std::uint8_t* packet, std::size_t length, std::int64_t nowMicros,
                               std::int64_t monotonicMicros) {
    if (!tlv::utils::rtp::isRtcp(packet, length)) {
        return false;
    }
    bool taken = false;
    if (tlv::utils::rtp::isRemb(packet, length)) {
        taken = onRemb(packet);
    } else if (tlv::utils::rtp::getReportBlockSsrc(packet, length)) {
        taken = onReceiverReport(packet, length, nowMicros, monotonicMicros);
    } else if (tlv::utils::rtp::isRtcpXr(packet, length)) {
        taken = onExtendedReport(packet, length, monotonicMicros);
    }
    if (taken) {
        updateRate(monotonicMicros);
    }
    return taken;
}

bool SenderRateControl::onRemb(const std::uint8_t* packet) {
    const auto found = rembRates_.find(tlv::utils::rtp::readU32(packet + 20));
    if (found == rembRates_.end()) {
        return false;
    }
    found->second = RembRate::fromField(packet + 17).bitsPerSecond();
    // The streams of one sender share the path: the limit is the sum once each has an estimate.
    std::uint64_t sum = 0;
    for (const auto& entry : rembRates_) {
        if (!entry.second) {
            return true;
        }
        sum += *entry.second;
    }
    rembRate_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    return true;
}

bool SenderRateControl::onReceiverReport(const std::uint8_t* packet, std::size_t length, std::int64_t now,
                                         std::int64_t monotonic) {
    const auto ssrc = tlv::utils::rtp::getReportBlockSsrc(packet, length);
    if (!ssrc || !isRegistered(*ssrc)) {
        return false;
    }
    return takeReportBlock(reportStates_[*ssrc], packet, now, monotonic);
}

bool SenderRateControl::onExtendedReport(const std::uint8_t* packet, std::size_t length, std::int64_t now) {
    if (length < kSummaryBlockEnd) {
        return false;
    }
    const std::uint32_t ssrc = tlv::utils::rtp::readU32(packet + 12);
    if (!isRegistered(ssrc)) {
        return false;
    }
    takeSummaryBlock(reportStates_[ssrc], packet, now);
    return true;
}

bool SenderRateControl::takeReportBlock(ReportState& state, const std::uint8_t* packet, std::int64_t now,
                                        std::int64_t monotonic) {
    const std::uint32_t highestSequence = tlv::utils::rtp::readU32(packet + 16);
    std::uint32_t delta = 0;
    std::uint32_t fraction = 0;
    if (!state.first) {
        delta = highestSequence - state.lastHighestSequence;
        fraction = packet[12];
    }
    state.first = false;
    state.lastHighestSequence = highestSequence;
    state.packetCount += delta;
    state.weightedLoss += std::uint64_t{delta} * fraction;
    // Too few packets for a loss figure worth acting on: keep summing.
    if (state.packetCount <= kMinPacketsForLoss) {
        return false;
    }
    state.averageFraction = state.weightedLoss / state.packetCount;
    state.weightedLoss = 0;
    state.packetCount = 0;
    const bool recentXr = state.lastXrTime != 0 && monotonic - state.lastXrTime < kXrPrecedenceMicros;
    if (!recentXr) {
        lossPercent_ = static_cast<int>((state.averageFraction * 100 + 128) >> 8);
    }
    const std::int32_t rtt = tlv::media::rtcp::computeRttMs(packet + 8, now);
    if (rtt != 0) {
        rttMs_ = rtt;
    }
    return true;
}

void SenderRateControl::takeSummaryBlock(ReportState& state, const std::uint8_t* packet, std::int64_t now) {
    state.lastXrTime = now;
    const std::uint16_t beginSequence = tlv::utils::rtp::readU16(packet + 16);
    const std::uint16_t endSequence = tlv::utils::rtp::readU16(packet + 18);
    if (beginSequence == endSequence) {
        return;  // no packets: no loss figure
    }
    const std::uint64_t lost = tlv::utils::rtp::readU32(packet + 20);
    const std::uint16_t span = endSequence - beginSequence;
    // More lost than sent is a broken report; never let the loss exceed all of it.
    lossPercent_ = static_cast<int>(std::min<std::uint64_t>(lost * 100 / span, 100));
}

void SenderRateControl::updateRate(std::int64_t now) {
    const std::uint32_t stepped = lossStep(now);
    if (stepped != 0) {
        currentRate_ = stepped;
    }
    if (rembRate_ != 0) {
        currentRate_ = std::min(currentRate_, rembRate_);
    }
}

std::uint32_t SenderRateControl::lossStep(std::int64_t now) {
    if (lossPercent_ > 1) {
        // Growth is paced by the time spent with low loss: a long lossy spell must not
        // turn into one huge step once the loss is gone.
        lastIncrease_ = now;
    }
    if (lossPercent_ > 1 && lossPercent_ < 10) {
        return currentRate_;
    }
    if (lossPercent_ >= 10) {
        if (now - lastDecrease_ < std::int64_t{rttMs_ + 300} * 1000) {
            return 0;
        }
        lastDecrease_ = now;
        const auto scaled = static_cast<std::uint32_t>((1 - lossPercent_ * 0.5 / 100) * currentRate_);
        return std::max(scaled, tcpFriendlyRate(kPacketSizeBytes, lossPercent_, rttMs_));
    }
    if (lastIncrease_ == 0) {
        lastIncrease_ = now;
        return 0;
    }
    const std::int64_t elapsed = now - lastIncrease_;
    if (elapsed < kIncreaseIntervalMicros) {
        return 0;
    }
    double factor = std::pow(1.08, static_cast<double>(elapsed) / 1000000.0);
    if (rembRate_ == 0 && lossPercent_ == 0) {
        factor += 2 * (factor - 1);
    }
    lastIncrease_ = now;
    return saturatedRate(factor * currentRate_ + 1000);
}

}  // namespace tlv::media
