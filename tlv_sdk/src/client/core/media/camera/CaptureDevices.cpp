/*
 * Derives the id and the label under which a found camera is listed.
 */
#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>

namespace tlv::media {

void addCaptureDevice(CaptureDeviceList& devices, const std::string& path, const std::string& friendlyName) {
    // Numbered labels begin with the name too, so they count: a second "Cam" becomes "Cam (1)", a
    // third "Cam (2)".
    const auto sameName = std::count_if(devices.begin(), devices.end(), [&](const auto& device) {
        return device.second.compare(0, friendlyName.size(), friendlyName) == 0;
    });
    const std::string label =
        sameName > 0 ? friendlyName + " (" + std::to_string(sameName) + ")" : friendlyName;
    devices.emplace(utils::sha1Hex(path), label);
}

}  // namespace tlv::media
