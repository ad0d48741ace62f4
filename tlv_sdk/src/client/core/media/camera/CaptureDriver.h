#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tlv::media {

// The video capture devices present: id (SHA-1 of the device path) -> label.
using CaptureDeviceList = std::map<std::string, std::string>;

// One capture mode a device offers.
struct CaptureCapability {
    int index = 0;  // the mode's place in the device's own list
    int width = 0;
    int height = 0;
    int maxFps = 0;
    int minFps = 0;
};

// A device opened for capture. Pictures come in 24-bit RGB (bytes blue, green, red),
// rows bottom-up, each row padded to a multiple of 4 bytes.
class CaptureStream {
public:
    // Called on the stream's own thread for every picture; a null `data` is a picture
    // the stream could not read. `capturedAt` (wall clock, µs since 1970) is when the picture
    // was taken, which a thread short of processor time hands over late.
    using PictureHandler = std::function<void(const std::uint8_t* data, std::size_t length, std::int64_t capturedAt)>;

    virtual ~CaptureStream() = default;

    virtual std::vector<CaptureCapability> capabilities() = 0;
    // Sets the device to the mode; false when the device does not take it.
    virtual bool apply(const CaptureCapability& capability) = 0;
    // Throws MediaException when the device cannot start.
    virtual void start(PictureHandler handler) = 0;
    // Returns once the handler is no longer called.
    virtual void stop() = 0;
};

// Ends watching for device changes when destroyed.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
};

// One system of video capture devices.
class CaptureDriver {
public:
    virtual ~CaptureDriver() = default;

    // Throws MediaException when the devices cannot be listed.
    virtual CaptureDeviceList listDevices() = 0;
    // Null when no present device has the id.
    virtual std::unique_ptr<CaptureStream> open(const std::string& deviceId) = 0;
    // `onChange` runs on a thread of the watch whenever a device may have come or gone.
    virtual std::unique_ptr<DeviceWatch> watchDevices(std::function<void()> onChange) = 0;
};

// Adds a device found at `path` named `friendlyName`, in the order found: the id is the
// SHA-1 of the path; the n-th further device whose name begins the same way is labelled
// "name (n)". An id already listed keeps its first label.
void addCaptureDevice(CaptureDeviceList& devices, const std::string& path, const std::string& friendlyName);

}  // namespace tlv::media
