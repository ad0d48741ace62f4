/*
 * Finds the cameras among the device directory's nodes and opens one by its id. Listing and
 * opening both go through the same scan, which picks nodes by file name, sorts them by number and
 * probes each for its card name. Nothing is kept between calls, so each sees the devices present
 * at that moment. Capturing itself is left to the stream, and noticing changes to a listener on
 * the same directory.
 */
#include "tlv_sdk/src/client/core/media/camera/V4l2CaptureDriver.h"

#include "tlv_sdk/src/client/core/media/camera/V4l2Stream.h"
#include "tlv_sdk/src/client/core/media/camera/VideoDevicesConfListener.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tlv::media {
namespace {

// The number of a "video<digits>" node; -1 for any other name.
long nodeNumber(const std::string& name) {
    const std::string prefix = "video";
    // The size check refuses a bare "video", which has no digits to convert: "video10" gives 10,
    // "video" and "video1a" give -1.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(name.begin() + prefix.size(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return -1;
    }
    return std::stol(name.substr(prefix.size()));
}

}  // namespace

V4l2CaptureDriver::V4l2CaptureDriver(std::string deviceDirectory, NodeProbe probe)
    : deviceDirectory_(std::move(deviceDirectory)), probe_(std::move(probe)) {}

std::optional<std::string> V4l2CaptureDriver::probeNode(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    v4l2_capability capability{};
    // The node is opened plainly and not handed to libv4l2, which passes requests on such a
    // descriptor straight to the kernel; hence the plain close.
    const bool queried = v4l2_ioctl(descriptor, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(descriptor);
    if (!queried) {
        return std::nullopt;
    }
    // A camera's metadata node carries the same card name but captures no pictures.
    const std::uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    // Device-wide flags would let a metadata node through, so the node's own flags are preferred
    // where the driver reports them. Streaming is needed because the stream reads through mapped
    // buffers.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        return std::nullopt;
    }
    // The card name sits in a fixed-size array, so the length is bounded by the array instead of
    // relying on a terminating zero.
    return std::string(reinterpret_cast<const char*>(capability.card),
                       strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
}

std::vector<V4l2CaptureDriver::Node> V4l2CaptureDriver::captureNodes() {
    std::vector<std::pair<long, std::string>> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(deviceDirectory_, error), end; !error && entry != end;
         entry.increment(error)) {
        const long number = nodeNumber(entry->path().filename().string());
        if (number >= 0) {
            paths.emplace_back(number, entry->path().string());
        }
    }
    // Both a directory that cannot be opened and a failure halfway end the loop and arrive here,
    // so callers get an exception, not a shortened list.
    if (error) {
        TLV_LOG_ERROR("listing " << deviceDirectory_ << " failed: " << error.message());
        throw MediaException("tlv::media::V4l2CaptureDriver::listDevices: " + error.message(),
                             error_code::kUnspecified);
    }
    // Pairs sort by number first, which puts video2 before video10; sorting the paths as text
    // would swap them.
    std::sort(paths.begin(), paths.end());
    std::vector<Node> nodes;
    for (const auto& path : paths) {
        if (auto name = probe_(path.second)) {
            nodes.push_back({path.second, *name});
        }
    }
    return nodes;
}

CaptureDeviceList V4l2CaptureDriver::listDevices() {
    CaptureDeviceList devices;
    for (const auto& node : captureNodes()) {
        addCaptureDevice(devices, node.path, node.name);
    }
    return devices;
}

// Scans and probes afresh, so the id of an unplugged camera gives null. An unreadable directory
// throws, as it does for listDevices.
std::unique_ptr<CaptureStream> V4l2CaptureDriver::open(const std::string& deviceId) {
    for (const auto& node : captureNodes()) {
        if (utils::sha1Hex(node.path) == deviceId) {
            TLV_LOG_NOTE("setting up video input device: " << node.name);
            return V4l2Stream::open(node.path);
        }
    }
    return nullptr;
}

std::unique_ptr<DeviceWatch> V4l2CaptureDriver::watchDevices(std::function<void()> onChange) {
    return std::make_unique<VideoDevicesConfListener>(deviceDirectory_, std::move(onChange));
}

}  // namespace tlv::media
