#pragma once

#include "tlv_sdk/src/common/ratecontrol/BitrateWindow.h"
#include "tlv_sdk/src/common/ratecontrol/OveruseDetector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace tlv::media {

// Receive-side bandwidth estimate of one video stream, sent back to its sender as REMB.
// The estimate grows multiplicatively while the over-use detector sees a normal path and
// drops to a fraction of the measured incoming rate when it sees over-use.
class ReceiverRateControl {
public:
    using RtcpSender = std::function<void(const std::uint8_t* bytes, std::size_t length)>;

    enum State { Hold = 0, Increase = 1, Decrease = 2 };
    enum Region { MaxUnknown = 0, AboveMax = 1, NearMax = 2 };

    static constexpr std::uint32_t kMinRate = 32000;
    static constexpr std::uint32_t kMaxRate = 16000000;
    static constexpr std::int64_t kRateWindowMicros = 500000;
    static constexpr std::int64_t kUpdateIntervalMicros = 1000000;
    static constexpr std::int64_t kRrcsIntervalMicros = 2000000;

    ReceiverRateControl(std::uint32_t ownSsrc, std::uint32_t mediaSsrc);
    // For tests that script the detector's verdicts.
    ReceiverRateControl(std::uint32_t ownSsrc, std::uint32_t mediaSsrc, std::unique_ptr<OveruseDetector> detector);

    void reset();
    // Every RTP and RTCP packet of the stream, with its arrival in microseconds since 1970.
    void onPacket(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros);

    // Estimates stay within [minBps, maxBps] (by default kMinRate and kMaxRate); a current
    // estimate outside is clamped at once. A maximum below the minimum counts as the minimum.
    void setRateLimits(std::uint32_t minBps, std::uint32_t maxBps);

    // REMB and RRCS go out through this; nothing is sent while it is empty.
    void setRembSender(RtcpSender sender) { rembSender_ = std::move(sender); }

    std::uint32_t currentRate() const { return currentRate_; }  // bit/s, 0 = no estimate yet
    std::uint32_t minRate() const { return minRate_; }
    std::uint32_t maxRate() const { return maxRate_; }
    State state() const { return state_; }
    Region region() const { return region_; }
    std::int32_t rtt() const { return rttMs_; }
    double beta() const { return beta_; }
    const OveruseDetector& detector() const { return *detector_; }

private:
    struct Step {
        std::uint64_t rate;
        bool recovered;
    };

    void onRtcp(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros);
    void onRtp(const std::uint8_t* packet, std::size_t length, std::int64_t arrivalMicros);
    void update(std::int64_t now);
    void updateChangePeriod(std::int64_t now);
    void updateState();
    Step increaseStep(std::int64_t now, std::uint64_t incoming);
    double increaseFactor(std::int64_t now) const;
    std::uint64_t decreaseStep(std::uint64_t incoming);
    void updateMaxRateStatistics(std::uint64_t incoming);
    void enterNearMax();
    void sendRrcsWhenDue(std::int64_t now);
    void sendRemb();
    std::uint32_t clampRate(std::uint64_t rate) const;

    const std::uint32_t ownSsrc_;
    const std::uint32_t mediaSsrc_;
    std::unique_ptr<OveruseDetector> detector_;
    BitrateWindow incomingRate_{kRateWindowMicros};
    RtcpSender rembSender_;
    std::uint32_t minRate_ = kMinRate;
    std::uint32_t maxRate_ = kMaxRate;

    State state_ = Hold;
    Region region_ = MaxUnknown;
    std::int32_t rttMs_ = 0;
    double beta_ = 0;
    std::uint64_t maxHoldRate_ = 0;
    std::uint32_t currentRate_ = 0;
    std::int64_t firstPacketTime_ = 0;
    std::int64_t lastPeriodUpdate_ = 0;
    std::int64_t avgChangePeriod_ = 0;
    double avgMaxRate_ = 0;  // 0 = none
    double varMaxRate_ = 0;
    std::int64_t lastChange_ = 0;
    std::int64_t nextUpdate_ = 0;
    std::int64_t nextRrcs_ = 0;
};

}  // namespace tlv::media
