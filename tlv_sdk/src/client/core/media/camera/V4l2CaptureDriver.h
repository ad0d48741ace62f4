#pragma once

#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

#include <functional>
#include <optional>
#include <string>

namespace tlv::media {

// The cameras of the kernel's video capture nodes ("video" + number in the device directory),
// opened through libv4l2; pictures are converted with libyuv.
class V4l2CaptureDriver : public CaptureDriver {
public:
    // The name of the capture device at a node; nothing when the node is not one.
    using NodeProbe = std::function<std::optional<std::string>(const std::string& path)>;

    explicit V4l2CaptureDriver(std::string deviceDirectory = "/dev", NodeProbe probe = probeNode);

    // Asks the node for its capabilities and card name.
    static std::optional<std::string> probeNode(const std::string& path);

    // In node number order.
    CaptureDeviceList listDevices() override;
    std::unique_ptr<CaptureStream> open(const std::string& deviceId) override;
    std::unique_ptr<DeviceWatch> watchDevices(std::function<void()> onChange) override;

private:
    struct Node {
        std::string path;
        std::string name;
    };
    std::vector<Node> captureNodes();

    const std::string deviceDirectory_;
    const NodeProbe probe_;
};

}  // namespace tlv::media
