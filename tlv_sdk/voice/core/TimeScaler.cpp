/*
 * Runs 48 kHz mono sound through a sonic stream that changes its speed: write feeds it, read takes
 * the result. Two running totals, both in input samples, tell waitingMs how much is still inside
 * sonic, which reports only its ready output.
 */
#include "tlv_sdk/voice/core/TimeScaler.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include <sonic.h>

#include <algorithm>

namespace tlv::voice {

TimeScaler::TimeScaler() : stream_(sonicCreateStream(kOpusRateHz, 1)) {}

TimeScaler::~TimeScaler() {
    sonicDestroyStream(stream_);
}

void TimeScaler::setSpeed(double speed) {
    const bool backAtOne = speed == 1.0 && speed_ != 1.0;
    speed_ = speed;
    sonicSetSpeed(stream_, static_cast<float>(speed));
    if (backAtOne) {
        // sonic passes what it held on only as it is given more: an empty write does.
        std::int16_t none = 0;
        sonicWriteShortToStream(stream_, &none, 0);
    }
}

void TimeScaler::write(const std::vector<std::int16_t>& samples) {
    // sonic takes no const input, though it only copies it.
    std::vector<std::int16_t> copy(samples);
    sonicWriteShortToStream(stream_, copy.data(), static_cast<int>(copy.size()));
    writtenSamples_ += static_cast<double>(samples.size());
}

std::size_t TimeScaler::read(std::int16_t* out, std::size_t count) {
    const int got = sonicReadShortFromStream(stream_, out, static_cast<int>(count));
    const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
    // Output is counted back into input at the speed now set: 480 samples read at 1.5 used up 720
    // written.
    consumedSamples_ += static_cast<double>(read) * speed_;
    // All input is out here, so zeroing drops any error the estimate gathered at other speeds.
    if (speed_ == 1.0 && sonicSamplesAvailable(stream_) == 0) {
        writtenSamples_ = consumedSamples_ = 0;
    }
    return read;
}

std::size_t TimeScaler::available() const {
    return static_cast<std::size_t>(sonicSamplesAvailable(stream_));
}

double TimeScaler::waitingMs() const {
    const double ready = static_cast<double>(sonicSamplesAvailable(stream_));
    // At speed 2 with 4800 written, none read and 960 ready, 2880 are inside. The estimate can
    // overshoot, hence the floor at zero.
    const double inside = std::max(0.0, writtenSamples_ - consumedSamples_ - ready * speed_);
    return (ready + inside) / (kOpusRateHz / 1000.0);
}

void TimeScaler::clear() {
    sonicDestroyStream(stream_);
    stream_ = sonicCreateStream(kOpusRateHz, 1);
    // A new stream knows nothing of the speed set before.
    sonicSetSpeed(stream_, static_cast<float>(speed_));
    writtenSamples_ = consumedSamples_ = 0;
}

}  // namespace tlv::voice
