#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"

namespace tlv::media {

// A source's thumbnail for the source picker.
struct SourceImage {
    std::string base64;  // the PNG file, Base64-encoded
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What can be shared: "window_<id>" for application windows, "desktop_0" for the screen.
using ScreenSources = std::map<std::string, std::string>;  // id -> title (UTF-8)
using ScreenThumbnails = std::map<std::string, SourceImage>;

// Lists shareable windows and the desktop, renders their thumbnails and captures one of them
// periodically as bottom-up RGB24 frames with the pointer drawn in.
class ScreenCapture {
public:
    // (2, error code) when capturing ends on its own: 4008 the window closed, 4007 other failures.
    using ErrorCallback = std::function<void(std::int32_t, std::int32_t)>;

    virtual ~ScreenCapture() = default;

    // Throws MediaException when the windows cannot be listed.
    virtual ScreenSources getSources() = 0;
    // Thumbnails at most `nativeWidth` wide; sources that cannot be grabbed are left out.
    virtual ScreenThumbnails getThumbnails(const ScreenSources& sources, std::int32_t nativeWidth) = 0;
    // Throws MediaException when already capturing or the source is unknown.
    virtual void startCapture(const std::string& sourceId, ErrorCallback onError) = 0;
    // Throws MediaException when not capturing.
    virtual void stopCapture() = 0;
    // Empty when not capturing; stays set after capturing ended on its own until `stopCapture`.
    virtual std::string currentSource() = 0;
    virtual bool isCapturing() = 0;
    virtual void setFrameRate(float framesPerSecond) = 0;
    virtual float frameRate() = 0;
    virtual void addFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) = 0;
    virtual void removeFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) = 0;
};

}  // namespace tlv::media
