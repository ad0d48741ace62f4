#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"

#include <cstdint>

namespace tlv::media::video {

// The statistics record of one received video stream: byte and frame counts turned into
// smoothed rates every two seconds, the last receiver report and the last recovery report.
// No lock: its stream serialises calls. Times are wall clock, µs since 1970.
class DownlinkStreamStats {
public:
    static constexpr std::int64_t kRatePeriodMicros = 2000000;
    static constexpr std::uint32_t kMaxComputations = 8;

    DownlinkStreamStats(std::int64_t userId, std::uint32_t ssrc, std::uint8_t layer);

    // Back to the state at creation.
    void clear();
    void addBytes(std::uint32_t bytes) { bytes_ += bytes; }
    // Counts the frame; true when the picture size differs from the last one.
    bool onDecodedFrame(std::int32_t width, std::int32_t height);
    // The first call only starts the period; later calls compute once a period has passed.
    void updateRates(std::int64_t now, std::int32_t avOffsetMs);
    // fractionLost in 1/256, jitter in 90 kHz ticks; the time goes to timeA.
    void onReceiverReport(std::int64_t now, std::uint32_t cumulativeLost, std::uint8_t fractionLost,
                          std::uint32_t jitter);
    // Of `packets` packets, `lost` were missing and `recovered` rebuilt: the two percentages
    // go to valueB and valueA, the time to downlinkTime.
    void onRecoveryReport(std::int64_t now, std::uint16_t packets, std::uint32_t lost, std::uint32_t recovered);

    const MediaStats& record() const { return record_; }

private:
    std::int32_t smoothed(std::uint64_t& counter, std::int64_t elapsed, std::int32_t field) const;

    const std::int64_t userId_;
    const std::uint32_t ssrc_;
    const std::uint8_t layer_;
    MediaStats record_;
    std::uint64_t frames_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint32_t computations_ = 0;
};

}  // namespace tlv::media::video
