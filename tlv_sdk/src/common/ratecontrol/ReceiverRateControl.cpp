#include "tlv_sdk/src/common/ratecontrol/ReceiverRateControl.h"

#include "tlv_sdk/src/common/ratecontrol/CongestionControl.h"
#include "tlv_sdk/src/common/ratecontrol/FeedbackPackets.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlv::media {

namespace {

constexpr std::int32_t kInitialRttMs = 300;
constexpr double kInitialBeta = 0.9;
constexpr double kNearMaxBeta = 0.95;
constexpr std::int64_t kInitialChangePeriodMicros = 1000000;
constexpr double kInitialVarMaxRate = 400;
constexpr double kMinVarMaxRate = 400;
constexpr double kMaxVarMaxRate = 2500;
constexpr std::int64_t kFirstEstimateDelayMicros = 500000;
// An estimate this far above the incoming rate is not trusted (unless recovering).
constexpr double kMaxOvershoot = 1.5;
constexpr std::uint64_t kOvershootCheckRate = 160000;
constexpr std::uint64_t kOvershootCheckIncoming = 128000;

std::uint64_t ntpTimeAt(const std::uint8_t* bytes) {
    return (std::uint64_t{tlv::utils::rtp::readU32(bytes)} << 32) | tlv::utils::rtp::readU32(bytes + 4);
}

}  // namespace

ReceiverRateControl::ReceiverRateControl(std::uint32_t ownSsrc, std::uint32_t mediaSsrc)
    : ReceiverRateControl(ownSsrc, mediaSsrc, std::make_unique<CongestionControl>(mediaSsrc)) {}

ReceiverRateControl::ReceiverRateControl(std::uint32_t ownSsrc, std::uint32_t mediaSsrc,
                                         std::unique_ptr<OveruseDetector> detector)
    : ownSsrc_(ownSsrc), mediaSsrc_(mediaSsrc), detector_(std::move(detector)) {
    reset();
}

void ReceiverRateControl::reset() {
    state_ = Hold;
    region_ = MaxUnknown;
    rttMs_ = kInitialRttMs;
    beta_ = kInitialBeta;
    maxHoldRate_ = 0;
    currentRate_ = 0;
    firstPacketTime_ = 0;
    lastPeriodUpdate_ = 0;
    avgChangePeriod_ = kInitialChangePeriodMicros;
    avgMaxRate_ = 0;
    varMaxRate_ = kInitialVarMaxRate;
    lastChange_ = 0;
    nextUpdate_ = 0;
    nextRrcs_ = 0;
    incomingRate_.clear();
    detector_->reset();
}

void ReceiverRateControl::setRateLimits(std::uint32_t minBps, std::uint32_t maxBps) {
    minRate_ = minBps;
    maxRate_ = std::max(minBps, maxBps);
    if (currentRate_ != 0) {
        currentRate_ = clampRate(currentRate_);
    }
}

std::uint32_t ReceiverRateControl::clampRate(std::uint64_t rate) const {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rate, minRate_, maxRate_));
}

void ReceiverRateControl::onPacket(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) {
    std::uint32_t ssrc = 0;
    if (!tlv::utils::rtp::getRtcpSsrc(packet, length, ssrc) || ssrc != mediaSsrc_) {
        return;
    }
    if (tlv::utils::rtp::isRtcp(packet, length)) {
        onRtcp(packet, length, arrivalMicros);
    } else {
        onRtp(packet, length, arrivalMicros);
    }
}

void ReceiverRateControl::onRtcp(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) {
    if (tlv::utils::rtp::getReportBlockSsrc(packet, length)) {
        const std::int32_t rtt = tlv::media::rtcp::computeRttMs(packet + 8, arrivalMicros);
        if (rtt != 0) {
            rttMs_ = rtt;
        }
    } else if (tlv::utils::rtp::isRtcpSenderReport(packet, length)) {
        detector_->onSenderReport(tlv::utils::rtp::readU32(packet + 4),
                                  tlv::media::rtcp::ntpToMicroseconds(ntpTimeAt(packet + 8)),
                                  tlv::utils::rtp::readU32(packet + 16));
    }
}

void ReceiverRateControl::onRtp(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) {
    incomingRate_.add(static_cast<std::uint32_t>(length), arrivalMicros);
    if (currentRate_ == 0) {
        if (firstPacketTime_ == 0) {
            firstPacketTime_ = arrivalMicros;
        }
        if (arrivalMicros >= firstPacketTime_ + kFirstEstimateDelayMicros) {
            const std::uint64_t incoming = incomingRate_.rate(arrivalMicros);
            if (incoming != 0) {
                currentRate_ = clampRate(incoming);
            }
        }
    }

    const auto before = detector_->hypothesis();
    detector_->onRtpPacket(packet, length, arrivalMicros);
    const bool overUseJustDetected =
        before != OveruseDetector::OverUsing && detector_->hypothesis() == OveruseDetector::OverUsing;
    if (!overUseJustDetected && arrivalMicros <= nextUpdate_) {
        return;
    }
    update(arrivalMicros);
    nextUpdate_ = arrivalMicros + kUpdateIntervalMicros;
}

void ReceiverRateControl::update(std::int64_t now) {
    if (currentRate_ == 0) {
        return;
    }
    updateChangePeriod(now);
    const std::uint64_t incoming = incomingRate_.rate(now);
    if (incoming == 0) {
        TLV_LOG_WARN_LIMITED("no incoming bitstream");
    }
    updateState();

    Step next{currentRate_, false};
    switch (state_) {
    case Hold:
        maxHoldRate_ = std::max(maxHoldRate_, incoming);
        break;
    case Increase:
        next = increaseStep(now, incoming);
        lastChange_ = now;
        break;
    case Decrease:
        next = {decreaseStep(incoming), false};
        lastChange_ = now;
        break;
    }

    sendRrcsWhenDue(now);

    if (next.rate == 0) {
        lastChange_ = now;
        return;
    }
    if (!next.recovered && (next.rate > kOvershootCheckRate || incoming > kOvershootCheckIncoming)
        && static_cast<double>(next.rate) > kMaxOvershoot * static_cast<double>(incoming)) {
        lastChange_ = now;
        return;
    }
    currentRate_ = clampRate(next.rate);
    detector_->setThreshold(region_ == MaxUnknown ? OveruseDetector::kInitialThreshold
                                                  : OveruseDetector::kNearMaxThreshold);
    sendRemb();
}

void ReceiverRateControl::updateChangePeriod(std::int64_t now) {
    const std::int64_t period = lastPeriodUpdate_ == 0 ? avgChangePeriod_ : now - lastPeriodUpdate_;
    lastPeriodUpdate_ = now;
    avgChangePeriod_ = static_cast<std::int64_t>(0.9 * static_cast<double>(avgChangePeriod_)
                                                 + 0.1 * static_cast<double>(period));
}

void ReceiverRateControl::updateState() {
    switch (detector_->hypothesis()) {
    case OveruseDetector::Normal:
        if (state_ == Hold) {
            state_ = Increase;
        }
        break;
    case OveruseDetector::OverUsing:
        state_ = Decrease;
        break;
    case OveruseDetector::UnderUsing:
        state_ = Hold;
        break;
    }
}

ReceiverRateControl::Step ReceiverRateControl::increaseStep(std::int64_t now, std::uint64_t incoming) {
    const double incomingRate = static_cast<double>(incoming);
    if (avgMaxRate_ > 0) {
        const auto stdMaxRate = static_cast<std::int64_t>(std::sqrt(varMaxRate_ * avgMaxRate_));
        if (incomingRate > avgMaxRate_ + 3.0 * stdMaxRate) {
            // Far above the maximum we knew: it no longer holds.
            region_ = MaxUnknown;
            beta_ = kInitialBeta;
            detector_->setThreshold(OveruseDetector::kInitialThreshold);
            avgMaxRate_ = 0;
        } else if (incomingRate > avgMaxRate_ + 2.5 * stdMaxRate) {
            region_ = AboveMax;
            beta_ = kInitialBeta;
            detector_->setThreshold(OveruseDetector::kNearMaxThreshold);
        }
    }

    Step step{static_cast<std::uint64_t>(static_cast<double>(currentRate_) * increaseFactor(now) + 1000), false};
    if (maxHoldRate_ > 0 && static_cast<double>(step.rate) < static_cast<double>(maxHoldRate_) * beta_) {
        // Jump back to what the path carried while we were holding.
        avgMaxRate_ = static_cast<double>(maxHoldRate_) * beta_;
        step = {static_cast<std::uint64_t>(avgMaxRate_), true};
        enterNearMax();
    }
    maxHoldRate_ = 0;
    return step;
}

double ReceiverRateControl::increaseFactor(std::int64_t now) const {
    const double responseTimeMs = static_cast<double>(avgChangePeriod_ / 1000) + 300 + rttMs_;
    const double x = 0.85 * responseTimeMs - (800 - 6.1524 * detector_->varNoise());
    double factor = std::clamp(1.005 + 0.0407 / (1 + std::exp(0.0025 * x)), 1.005, 1.3);
    if (lastChange_ != 0) {
        factor = std::pow(factor, static_cast<double>(now - lastChange_) / 1000000.0);
    }
    switch (region_) {
    case NearMax:
        return factor - (factor - 1) / 2;
    case MaxUnknown:
        return factor + 2 * (factor - 1);
    case AboveMax:
        return factor;
    }
    return factor;
}

std::uint64_t ReceiverRateControl::decreaseStep(std::uint64_t incoming) {
    if (incoming < minRate_) {
        TLV_LOG_WARN_LIMITED("incoming rate is less than minimum rate: " << incoming << " < " << minRate_);
        state_ = Hold;
        return minRate_;
    }
    auto rate = static_cast<std::uint64_t>(static_cast<double>(incoming) * beta_);
    if (rate > currentRate_) {
        if (region_ != MaxUnknown) {
            rate = static_cast<std::uint64_t>(avgMaxRate_ * beta_);
        }
        rate = std::min<std::uint64_t>(rate, currentRate_);
    }
    enterNearMax();
    updateMaxRateStatistics(incoming);
    state_ = Hold;
    return rate;
}

void ReceiverRateControl::updateMaxRateStatistics(std::uint64_t incoming) {
    const double incomingRate = static_cast<double>(incoming);
    const auto stdMaxRate = static_cast<std::int64_t>(std::sqrt(avgMaxRate_ * varMaxRate_));
    if (incomingRate < avgMaxRate_ - 3.0 * stdMaxRate) {
        avgMaxRate_ = 0;
    }
    avgMaxRate_ = avgMaxRate_ == 0 ? incomingRate : 0.95 * avgMaxRate_ + 0.05 * incomingRate;
    const double deviation = avgMaxRate_ - incomingRate;
    varMaxRate_ = std::clamp(0.95 * varMaxRate_ + 0.05 * deviation * deviation / std::max(avgMaxRate_, 1.0),
                             kMinVarMaxRate, kMaxVarMaxRate);
}

void ReceiverRateControl::enterNearMax() {
    region_ = NearMax;
    beta_ = kNearMaxBeta;
    detector_->setThreshold(OveruseDetector::kNearMaxThreshold);
}

void ReceiverRateControl::sendRrcsWhenDue(std::int64_t now) {
    if (!rembSender_ || now < nextRrcs_) {
        return;
    }
    const unsigned deltas = std::min(detector_->numOfDeltas(), OveruseDetector::kOffsetDeltaWindow);
    const double statistic = std::clamp(deltas * detector_->offset(), double{std::numeric_limits<std::int32_t>::min()},
                                        double{std::numeric_limits<std::int32_t>::max()});
    const auto packet = buildRrcsPacket(ownSsrc_, static_cast<std::int32_t>(std::lround(statistic)));
    rembSender_(packet.data(), packet.size());
    nextRrcs_ = now + kRrcsIntervalMicros;
}

void ReceiverRateControl::sendRemb() {
    if (!rembSender_) {
        return;
    }
    const auto packet = buildRembPacket(ownSsrc_, mediaSsrc_, currentRate_);
    rembSender_(packet.data(), packet.size());
}

}  // namespace tlv::media
