#pragma once

#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

#include <memory>

namespace tlv::media {

// Names the engine's camera source: "synthetic" gives the test-pattern cameras (for machines
// without cameras); unset or anything else the V4L2 cameras of /dev.
constexpr const char* kVideoSourceVariable = "TLV_VIDEO_SOURCE";

std::shared_ptr<CaptureDriver> createCaptureDriver();

}  // namespace tlv::media
