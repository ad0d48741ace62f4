#pragma once

#include <cstdint>

namespace tlv {

// Kinds of media quality issues that reach the application's media-issue event.
enum class QualityIssueType : std::int32_t {
    MediaConnection = 1,  // a media link's connection problem
    CpuLoad = 2,
    Network = 4,
};

}  // namespace tlv
