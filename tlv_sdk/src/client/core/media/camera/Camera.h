#pragma once

#include <memory>
#include <string>

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"

namespace tlv::media {

// Hears of camera failures; the video channel registers one.
class CameraErrorHandler;

// One local camera: configured for a device and a capture mode, switched on and off, and
// handing every captured picture to its frame receivers on its capture thread. It captures
// only while it is switched on and has a user (acquire, release): with none its device is
// closed. Failures throw MediaException (4001).
class Camera {
public:
    virtual ~Camera() = default;

    virtual void addErrorHandler(std::shared_ptr<CameraErrorHandler> handler) = 0;
    virtual void removeErrorHandler(std::shared_ptr<CameraErrorHandler> handler) = 0;
    // Opens the device for the mode closest to the one asked for; does not start capturing.
    // Without a user the device is closed again once the mode is settled.
    virtual void init(const std::string& deviceId, int width, int height, int frameRate) = 0;
    // Opens the current device again for another mode and switches it on.
    virtual void reconfigure(int width, int height, int frameRate) = 0;
    // Switches capture on. With a user it starts now and returns once the first picture
    // arrived; without one it starts with the next acquire.
    virtual void start() = 0;
    // Switches capture off. Never throws.
    virtual void stop() = 0;
    virtual bool isCapturing() = 0;
    // Switches to another device, keeping the requested mode, and switches it on.
    virtual void setDevice(const std::string& deviceId) = 0;
    // A user of the pictures comes: the first one of a camera switched on opens its device
    // and starts capture. When that fails the MediaException goes on and no user is counted.
    virtual void acquire() = 0;
    // A user goes: after the last one capture stops and the device is closed, until the next
    // acquire opens it again.
    virtual void release() = 0;
    // A receiver added twice is kept once.
    virtual void addFrameReceiver(std::shared_ptr<FrameReceiver> receiver) = 0;
    virtual void removeFrameReceiver(std::shared_ptr<FrameReceiver> receiver) = 0;
    // A picture handed in by the application.
    virtual void injectFrame(void* frame) = 0;
};

}  // namespace tlv::media
