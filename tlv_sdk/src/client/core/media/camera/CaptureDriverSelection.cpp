/*
 * Picks the camera driver by an environment variable, read at each call; a later change does not
 * affect a driver already created.
 */
#include "tlv_sdk/src/client/core/media/camera/CaptureDriverSelection.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/camera/V4l2CaptureDriver.h"
#include "tlv_sdk/src/common/Log.h"

#include <cstdlib>
#include <string>

namespace tlv::media {

std::shared_ptr<CaptureDriver> createCaptureDriver() {
    const char* source = std::getenv(kVideoSourceVariable);
    // An unset variable gives null, from which no std::string may be built.
    if (source != nullptr && std::string(source) == "synthetic") {
        TLV_LOG_NOTE("video source: synthetic test pattern");
        return std::make_shared<SyntheticCaptureDriver>();
    }
    return std::make_shared<V4l2CaptureDriver>();
}

}  // namespace tlv::media
