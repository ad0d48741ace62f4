#include "tlv_sdk/src/common/ratecontrol/CongestionControl.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tlv::media {

namespace {

constexpr double kAlpha = 0.01;                  // base smoothing of the noise estimate
constexpr double kProcessNoise[2] = {1e-10, 1e-2};  // slope, offset
constexpr unsigned kMaxNumOfDeltas = 1000;
constexpr std::size_t kTsDeltaHistoryLength = 60;
constexpr double kOverUseTimeMs = 100;

// Send timestamp of a packet: its RTP timestamp moved by the transmission time offset.
std::optional<std::uint32_t> sendTimestampOf(const std::uint8_t* packet, std::size_t length) {
    const tlv::utils::rtp::RtpHeaderExtensionElement element = tlv::utils::rtp::findRtpHeaderExtension(packet, length);
    if (!element || element.length != 3) {
        return std::nullopt;
    }
    // Signed 24-bit, in RTP clock units.
    const std::uint32_t rawOffset = (std::uint32_t{element.data[0]} << 16) | (element.data[1] << 8) | element.data[2];
    const std::int32_t transmissionOffset = (rawOffset & 0x800000) ? static_cast<std::int32_t>(rawOffset) - 0x1000000
                                                                   : static_cast<std::int32_t>(rawOffset);
    return tlv::utils::rtp::readU32(packet + 4) + static_cast<std::uint32_t>(transmissionOffset);
}

}  // namespace

CongestionControl::CongestionControl(std::uint32_t ssrc) : ssrc_(ssrc) {
    reset();
}

void CongestionControl::reset() {
    slope_ = 1.0 / 64;
    offset_ = 0;
    prevOffset_ = 0;
    avgNoise_ = 0;
    varNoise_ = 50;
    e00_ = 100;
    e01_ = 0;
    e10_ = 0;
    e11_ = 0.1;
    threshold_ = kInitialThreshold;
    hypothesis_ = Normal;
    numOfDeltas_ = 0;
    timeOverUsing_ = 0;
    overUseCounter_ = 0;
    frames_.clear();
    tsDeltaHistory_.clear();
    senderReports_.clear();
}

void CongestionControl::onSenderReport(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp) {
    senderReports_.add(ssrc, ntpMicros, rtpTimestamp);
}

void CongestionControl::onRtpPacket(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) {
    if (length < 12 || (packet[0] >> 6) != 2) {
        TLV_LOG_WARN_LIMITED("invalid rtp packet");
        return;
    }
    const auto sendTimestamp = sendTimestampOf(packet, length);
    if (!sendTimestamp) {
        return;
    }
    const auto sendMicros = senderReports_.sendTimeMicros(tlv::utils::rtp::readU32(packet + 8), *sendTimestamp);
    if (!sendMicros) {
        frames_.clear();
        return;
    }
    const auto size = static_cast<std::uint32_t>(length);
    if (!frames_.empty()) {
        Frame& last = frames_.back();
        if (*sendMicros < last.sendMicros) {
            return;
        }
        if (*sendMicros == last.sendMicros) {
            last.size += size;
            last.arrivalMicros = arrivalMicros;
            return;
        }
        if (frames_.size() == 2) {
            onFrameComplete(frames_.front(), last);
            frames_.pop_front();
        }
    }
    frames_.push_back({*sendMicros, size, arrivalMicros});
}

void CongestionControl::onFrameComplete(const Frame& first, const Frame& last) {
    const double tsDelta = static_cast<double>(last.sendMicros - first.sendMicros) / 1000.0;
    const double tDelta = static_cast<double>(last.arrivalMicros - first.arrivalMicros) / 1000.0;
    const double sizeDelta = static_cast<double>(last.size) - static_cast<double>(first.size);
    kalmanUpdate(tsDelta, tDelta, sizeDelta);
    detect(tsDelta);
    numOfDeltas_ = std::min(numOfDeltas_ + 1, kMaxNumOfDeltas);
}

double CongestionControl::minFramePeriod(double tsDelta) {
    tsDeltaHistory_.push_back(tsDelta);
    if (tsDeltaHistory_.size() > kTsDeltaHistoryLength) {
        tsDeltaHistory_.pop_front();
    }
    return *std::min_element(tsDeltaHistory_.begin(), tsDeltaHistory_.end());
}

double CongestionControl::offsetTimesDeltas() const {
    return std::min(numOfDeltas_, kOffsetDeltaWindow) * offset_;
}

void CongestionControl::kalmanUpdate(double tsDelta, double tDelta, double sizeDelta) {
    const double framePeriod = minFramePeriod(tsDelta);
    const double scale = framePeriod * 30 / 1000;
    e00_ += kProcessNoise[0] * scale;
    e11_ += kProcessNoise[1] * scale;
    // Let the offset move faster while it is heading back from an over- or under-use.
    if ((hypothesis_ == OverUsing && offset_ < prevOffset_)
        || (hypothesis_ == UnderUsing && offset_ > prevOffset_)) {
        e11_ += 10 * kProcessNoise[1] * scale;
    }

    const double h0 = sizeDelta;
    const double h1 = 1;
    const double residual = (tDelta - tsDelta) - slope_ * sizeDelta - offset_;

    if (std::fabs(offsetTimesDeltas()) < threshold_) {
        const double limit = 3 * std::sqrt(varNoise_) + avgNoise_;
        updateNoiseEstimate(std::fabs(residual) < limit ? residual : limit, framePeriod);
    }

    const double eh0 = e00_ * h0 + e01_ * h1;
    const double eh1 = e10_ * h0 + e11_ * h1;
    const double denominator = varNoise_ + h0 * eh0 + h1 * eh1;
    const double k0 = eh0 / denominator;
    const double k1 = eh1 / denominator;

    const double e00 = (1 - k0 * h0) * e00_ - k0 * e10_;
    const double e01 = (1 - k0 * h0) * e01_ - k0 * e11_;
    const double e10 = -k1 * h0 * e00_ + (1 - k1) * e10_;
    const double e11 = -k1 * h0 * e01_ + (1 - k1) * e11_;
    e00_ = e00;
    e01_ = e01;
    e10_ = e10;
    e11_ = e11;
    if (e00_ + e11_ < 0 || e00_ * e11_ - e10_ * e01_ < 0 || e00_ < 0) {
        TLV_LOG_WARN_LIMITED("Kalman filter is not stable.");
    }

    prevOffset_ = offset_;
    slope_ += k0 * residual;
    offset_ += k1 * residual;
}

void CongestionControl::updateNoiseEstimate(double residual, double framePeriod) {
    const double alpha = numOfDeltas_ >= 300 ? kAlpha / 5 : kAlpha;
    const double beta = std::pow(1 - alpha, framePeriod * 30 / 1000);
    avgNoise_ = beta * avgNoise_ + (1 - beta) * residual;
    varNoise_ = beta * varNoise_ + (1 - beta) * (avgNoise_ - residual) * (avgNoise_ - residual);
    varNoise_ = std::max(varNoise_, 1e-7);
}

void CongestionControl::detect(double tsDelta) {
    if (numOfDeltas_ < 2) {
        return;
    }
    const double t = offsetTimesDeltas();
    if (std::fabs(t) <= threshold_) {
        timeOverUsing_ = 0;
        overUseCounter_ = 0;
        hypothesis_ = Normal;
    } else if (offset_ > 0) {
        timeOverUsing_ = timeOverUsing_ == 0 ? tsDelta / 2 : timeOverUsing_ + tsDelta;
        ++overUseCounter_;
        if (timeOverUsing_ > kOverUseTimeMs && overUseCounter_ > 1 && offset_ >= prevOffset_) {
            timeOverUsing_ = 0;
            overUseCounter_ = 0;
            hypothesis_ = OverUsing;
        }
    } else {
        timeOverUsing_ = 0;
        overUseCounter_ = 0;
        hypothesis_ = UnderUsing;
    }
}

}  // namespace tlv::media
