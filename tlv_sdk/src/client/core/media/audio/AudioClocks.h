#pragma once

#include "tlv_sdk/src/common/Utils.h"

#include <cstdint>
#include <functional>

namespace tlv::media {

// The clocks of the audio streams' accounting; tests give their own.
struct AudioClocks {
    std::function<std::int64_t()> wall = &utils::getTimeMicros;           // microseconds since 1970
    std::function<std::uint64_t()> monotonic = &utils::getMonotonicMicros;  // microseconds
};

}  // namespace tlv::media
