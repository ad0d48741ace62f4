#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sonicStreamStruct;

namespace tlv::voice {

// Decoded playout audio played faster or slower than it came, the pitch kept, so playout
// catches up or holds back without cutting words or inserting made-up sound. At speed 1 the
// audio passes straight through, nothing held back. 48 kHz mono.
class TimeScaler {
public:
    TimeScaler();
    ~TimeScaler();
    TimeScaler(const TimeScaler&) = delete;
    TimeScaler& operator=(const TimeScaler&) = delete;

    // Above 1 plays faster. Back at 1, whatever was held comes out at once.
    void setSpeed(double speed);
    double speed() const { return speed_; }
    void write(const std::vector<std::int16_t>& samples);
    // Up to `count` samples of output moved into `out`; returns how many.
    std::size_t read(std::int16_t* out, std::size_t count);
    std::size_t available() const;
    // The audio on hand in time it will last: output ready, input not yet played out.
    double waitingMs() const;
    void clear();

private:
    sonicStreamStruct* stream_ = nullptr;
    double speed_ = 1.0;
    // Input taken since it was last all out, and input played out by what was read since.
    double writtenSamples_ = 0;
    double consumedSamples_ = 0;
};

}  // namespace tlv::voice
