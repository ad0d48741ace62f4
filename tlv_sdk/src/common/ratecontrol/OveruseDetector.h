#pragma once

#include <cstddef>
#include <cstdint>

namespace tlv::media {

// What the receiver rate control needs of a delay-based over-use detector.
class OveruseDetector {
public:
    enum Hypothesis { Normal = 0, OverUsing = 1, UnderUsing = 2 };

    static constexpr double kInitialThreshold = 25.0;
    static constexpr double kNearMaxThreshold = 12.5;
    // The detection statistic is min(numOfDeltas, kOffsetDeltaWindow) x offset.
    static constexpr unsigned kOffsetDeltaWindow = 60;

    virtual ~OveruseDetector() = default;

    virtual void reset() = 0;
    virtual void onSenderReport(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp) = 0;
    virtual void onRtpPacket(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros) = 0;

    virtual Hypothesis hypothesis() const = 0;
    virtual double offset() const = 0;            // estimated queueing delay trend, ms
    virtual double varNoise() const = 0;
    virtual unsigned numOfDeltas() const = 0;
    virtual void setThreshold(double threshold) = 0;
};

}  // namespace tlv::media
