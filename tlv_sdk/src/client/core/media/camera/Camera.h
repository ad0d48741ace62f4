#pragma once

#include <memory>
#include <string>

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"

namespace tlv::media {

// Hears of camera failures; the video channel registers one.
class CameraErrorHandler;

// One local camera: configured for a device and a capture mode, started, stopped, and
// handing every captured picture to its frame receivers on its capture thread. Failures
// throw MediaException (4001).
class Camera {
public:
    virtual ~Camera() = default;

    virtual void addErrorHandler(std::shared_ptr<CameraErrorHandler> handler) = 0;
    virtual void removeErrorHandler(std::shared_ptr<CameraErrorHandler> handler) = 0;
    // Opens the device for the mode closest to the one asked for; does not start capturing.
    virtual void init(const std::string& deviceId, int width, int height, int frameRate) = 0;
    // Opens the current device again for another mode and starts it.
    virtual void reconfigure(int width, int height, int frameRate) = 0;
    // Returns once the first picture arrived.
    virtual void start() = 0;
    // Never throws.
    virtual void stop() = 0;
    virtual bool isCapturing() = 0;
    // Switches to another device, keeping the requested mode, and starts it.
    virtual void setDevice(const std::string& deviceId) = 0;
    // A receiver added twice is kept once.
    virtual void addFrameReceiver(std::shared_ptr<FrameReceiver> receiver) = 0;
    virtual void removeFrameReceiver(std::shared_ptr<FrameReceiver> receiver) = 0;
    // A picture handed in by the application.
    virtual void injectFrame(void* frame) = 0;
};

}  // namespace tlv::media
