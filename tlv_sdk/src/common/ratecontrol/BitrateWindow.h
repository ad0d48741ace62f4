#pragma once

#include <cstdint>
#include <deque>

namespace tlv::media {

// Bit rate of the bytes seen during the last window. The rate is always taken over the
// full window length, so a stream that only just started reads low until the window fills.
class BitrateWindow {
public:
    explicit BitrateWindow(std::int64_t windowMicros);

    void add(std::uint32_t bytes, std::int64_t timeMicros);
    // Bits per second over the window ending at nowMicros; 0 when nothing is left in it.
    std::uint64_t rate(std::int64_t nowMicros);
    void clear();

private:
    struct Entry {
        std::uint32_t bytes;
        std::int64_t timeMicros;
    };

    void dropOlderThanWindow(std::int64_t nowMicros);

    std::int64_t windowMicros_;
    std::deque<Entry> entries_;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace tlv::media
