#pragma once

#include <cstdint>

namespace tlv {

// Kinds of media quality issues that reach the application's media-issue event.
enum class QualityIssueType : std::int32_t {
    CpuLoad = 2,
    Network = 4,
};

}  // namespace tlv
