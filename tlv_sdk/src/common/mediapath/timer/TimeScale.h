#pragma once

#include <chrono>
#include <cstdint>

namespace tlv::netio {

// How long one millisecond of a schedule lasts in real time. Production code uses the
// default; tests shrink it so that schedules of seconds run in milliseconds.
class TimeScale {
public:
    constexpr TimeScale() = default;
    constexpr explicit TimeScale(std::chrono::nanoseconds millisecond) : millisecond_(millisecond) {}

    constexpr std::chrono::nanoseconds operator()(std::int64_t milliseconds) const {
        return millisecond_ * milliseconds;
    }

private:
    std::chrono::nanoseconds millisecond_ = std::chrono::milliseconds(1);
};

}  // namespace tlv::netio
