/*
 * Fills the statistics record of one audio stream from two independent sources: report blocks
 * supply loss and jitter, and counted bytes supply the rate. A negative netBps marks a record
 * without a rate, which both kbps and the averaging in count rely on.
 */
#include "tlv_sdk/src/client/core/media/audio/StreamRecord.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <algorithm>
#include <limits>

namespace tlv::media::stream_record {
namespace {

constexpr std::int32_t kAudio = 0;

}  // namespace

MediaStats empty(std::int64_t userId, std::uint32_t ssrc, std::int32_t direction) {
    MediaStats record;
    record.userId = userId;
    record.ssrc = ssrc;
    record.mediaKind = kAudio;
    record.direction = direction;
    record.netBps = -1;
    return record;
}

// Converts bytes per second to kbit/s, rounded to nearest: 6000 gives 48, and 6070 gives 48560
// bit/s and so 49.
std::int32_t kbps(const MediaStats& record) {
    return record.netBps < 0 ? 0 : (record.netBps * 8 + 500) / 1000;
}

void applyReportBlock(const std::uint8_t* block, std::uint32_t clockRate, std::int64_t readMicros,
                      MediaStats& record) {
    // The fraction is in 1/256 units: 64 becomes 25 percent and 255 becomes 100. It shares its
    // 32-bit word with the cumulative loss, hence the 24-bit mask below.
    const std::uint8_t fractionLost = block[4];
    const std::uint32_t cumulativeLost = utils::rtp::readU32(block + 4) & 0xFFFFFF;
    const std::uint32_t jitterTicks = utils::rtp::readU32(block + 12);
    record.timeA = readMicros;
    record.fractionLoss = static_cast<std::int32_t>(fractionLost / 2.56 + 0.5);
    record.cumulativePacketLoss = static_cast<std::int32_t>(cumulativeLost);
    // In 64 bits: a jitter of more than 4.3 million ticks would wrap in 32.
    const std::uint64_t jitterMs = std::uint64_t{jitterTicks} * 1000 / std::max<std::uint32_t>(clockRate, 1);
    record.interarrivalJitter =
        static_cast<std::int32_t>(std::min<std::uint64_t>(jitterMs, std::numeric_limits<std::int32_t>::max()));
}

void ByteRateWindow::count(std::size_t bytes, MediaStats& record, const AudioClocks& clocks) {
    const std::uint64_t now = clocks.monotonic();
    bytes_ += static_cast<std::int64_t>(bytes);
    if (windowStart_ == 0) {
        windowStart_ = now;
        return;
    }
    if (now - windowStart_ < kWindowMicros) {
        return;
    }
    // Divides by the time really elapsed, since a window closes only when a packet arrives. For
    // example, 16000 bytes in 2 s set 8000; a following window at 4000 then gives 6000.
    const auto rate = static_cast<std::int32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes_) * 1000000 / (now - windowStart_),
                                std::numeric_limits<std::int32_t>::max()));
    record.netBps = record.netBps < 0 ? rate : static_cast<std::int32_t>((std::int64_t{rate} + record.netBps) / 2);
    bytes_ = 0;
    record.timestamp = clocks.wall();
    windowStart_ = now;
}

}  // namespace tlv::media::stream_record
