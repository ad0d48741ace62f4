#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace tlv::media {

// Target bit rate of one outgoing video stream from the RTCP feedback that comes back for
// it: REMB estimates cap it, reported loss grows, holds or cuts it.
class SenderRateControl {
public:
    static constexpr std::uint32_t kDefaultInitialRate = 512000;
    static constexpr std::uint32_t kMinInitialRate = 32000;
    static constexpr std::uint32_t kPacketSizeBytes = 1000;  // for the TCP-friendly rate

    SenderRateControl();

    // Back to the initial rate; forgets REMB values and report states, keeps the SSRCs.
    void reset();
    void registerSsrc(std::uint32_t ssrc);
    void unregisterSsrc(std::uint32_t ssrc);
    // True when a REMB, RR or XR for a registered SSRC was taken in: read currentRate then.
    // The wall clock times the round trip against our sender reports; the monotonic clock
    // times everything else, so that setting the system time neither stalls nor jumps the rate.
    bool onRtcp(const std::uint8_t* packet, std::size_t length, std::int64_t nowMicros, std::int64_t monotonicMicros);

    std::uint32_t initialRate() const { return initialRate_; }
    // The owner lowers it when feedback stays away, then resets.
    void setInitialRate(std::uint32_t rate) { initialRate_ = rate; }

    std::uint32_t currentRate() const { return currentRate_; }
    std::uint32_t rembRate() const { return rembRate_; }  // 0 = no REMB limit
    int lossPercent() const { return lossPercent_; }
    std::int32_t rtt() const { return rttMs_; }

private:
    struct ReportState {
        bool first = true;
        std::uint32_t lastHighestSequence = 0;
        std::uint64_t weightedLoss = 0;
        std::uint64_t packetCount = 0;
        std::uint64_t averageFraction = 0;
        std::int64_t lastXrTime = 0;  // monotonic; 0 = none yet
    };

    bool onRemb(const std::uint8_t* packet);
    bool onReceiverReport(const std::uint8_t* packet, std::size_t length, std::int64_t now, std::int64_t monotonic);
    bool onExtendedReport(const std::uint8_t* packet, std::size_t length, std::int64_t now);
    bool takeReportBlock(ReportState& state, const std::uint8_t* packet, std::int64_t now, std::int64_t monotonic);
    void takeSummaryBlock(ReportState& state, const std::uint8_t* packet, std::int64_t now);
    void updateRate(std::int64_t now);
    std::uint32_t lossStep(std::int64_t now);
    bool isRegistered(std::uint32_t ssrc) const { return rembRates_.count(ssrc) != 0; }

    std::uint32_t initialRate_ = kDefaultInitialRate;
    std::int32_t rttMs_ = 0;
    int lossPercent_ = 0;
    std::map<std::uint32_t, std::optional<std::uint32_t>> rembRates_;  // latest REMB per registered SSRC
    std::uint32_t rembRate_ = 0;
    std::uint32_t currentRate_ = 0;
    std::int64_t lastIncrease_ = 0;  // monotonic, as the rest below
    std::int64_t lastDecrease_ = 0;
    std::map<std::uint32_t, ReportState> reportStates_;
};

}  // namespace tlv::media
