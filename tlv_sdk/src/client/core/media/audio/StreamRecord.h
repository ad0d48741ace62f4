#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"

#include <cstddef>
#include <cstdint>

// The statistics record of one audio stream and what fills it: the byte rate sent or
// received, and the values of the receiver reports about the stream.
namespace tlv::media::stream_record {

constexpr std::int32_t kUplink = 0;
constexpr std::int32_t kDownlink = 1;
constexpr std::int32_t kMaxRttMs = 0xFFFF;

// A record never filled: timestamp 0, no rate yet (netBps -1).
MediaStats empty(std::int64_t userId, std::uint32_t ssrc, std::int32_t direction);

// netBps as kbit/s for the network monitor; 0 while there is no rate.
std::int32_t kbps(const MediaStats& record);

// The values of one 24-byte report block: when it was read (timeA), fraction lost in percent,
// cumulative loss and jitter in ms at `clockRate`.
void applyReportBlock(const std::uint8_t* block, std::uint32_t clockRate, std::int64_t readMicros,
                      MediaStats& record);

// Bytes counted over windows of at least two seconds; each finished window sets the record's
// rate (the first plainly, later ones averaged with the one before) and its timestamp.
// The owner serialises calls.
class ByteRateWindow {
public:
    static constexpr std::uint64_t kWindowMicros = 2000000;

    void count(std::size_t bytes, MediaStats& record, const AudioClocks& clocks);
    // Forgets the bytes of the current window, keeping its start.
    void clearBytes() { bytes_ = 0; }

private:
    std::uint64_t windowStart_ = 0;  // monotonic; 0 = no packet yet
    std::int64_t bytes_ = 0;
};

}  // namespace tlv::media::stream_record
