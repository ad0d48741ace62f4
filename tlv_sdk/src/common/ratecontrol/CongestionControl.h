#pragma once

#include "tlv_sdk/src/common/ratecontrol/OveruseDetector.h"
#include "tlv_sdk/src/common/ratecontrol/SenderReportHistory.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tlv::media {

// Over-use detector of one received video stream. Groups RTP packets into frames by send
// time, compares send spacing with arrival spacing through a two-state Kalman filter
// (slope over frame size, queueing-delay offset) and classifies the path.
class CongestionControl : public OveruseDetector {
public:
    explicit CongestionControl(std::uint32_t ssrc);

    void reset() override;
    void onSenderReport(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp) override;
    void onRtpPacket(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) override;

    Hypothesis hypothesis() const override { return hypothesis_; }
    double offset() const override { return offset_; }
    double varNoise() const override { return varNoise_; }
    unsigned numOfDeltas() const override { return numOfDeltas_; }
    void setThreshold(double threshold) override { threshold_ = threshold; }

    std::uint32_t ssrc() const { return ssrc_; }
    double slope() const { return slope_; }
    double threshold() const { return threshold_; }

private:
    struct Frame {
        std::int64_t sendMicros;
        std::uint32_t size;
        std::int64_t arrivalMicros;
    };

    void onFrameComplete(const Frame& first, const Frame& last);
    double minFramePeriod(double tsDelta);
    void kalmanUpdate(double tsDelta, double tDelta, double sizeDelta);
    void updateNoiseEstimate(double residual, double framePeriod);
    void detect(double tsDelta);
    double offsetTimesDeltas() const;

    const std::uint32_t ssrc_;
    SenderReportHistory senderReports_;

    double slope_ = 0;
    double offset_ = 0;
    double prevOffset_ = 0;
    double avgNoise_ = 0;
    double varNoise_ = 0;
    double e00_ = 0, e01_ = 0, e10_ = 0, e11_ = 0;  // error covariance
    double threshold_ = kInitialThreshold;
    Hypothesis hypothesis_ = Normal;
    unsigned numOfDeltas_ = 0;
    double timeOverUsing_ = 0;  // 0 = not counting
    unsigned overUseCounter_ = 0;
    std::deque<Frame> frames_;          // at most two: the previous and the current frame
    std::deque<double> tsDeltaHistory_;  // recent send-time deltas, for the frame period
};

}  // namespace tlv::media
