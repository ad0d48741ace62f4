#pragma once

#include "tlv_sdk/src/client/core/media/FrameRateFilter.h"
#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/camera/CapabilitySelection.h"
#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tlv::media {

struct CameraTimings {
    // How long start waits for the first picture.
    std::chrono::milliseconds firstFrameTimeout = std::chrono::seconds(10);
};

// A camera over one capture driver: opens the device in the mode the capability selection
// settles on, and hands each picture, thinned to the settled rate, to its receivers as a
// bottom-up RGB24 frame stamped with the capture time (to the millisecond). The device stays
// open only while someone uses the camera, so that nothing captures with nobody watching.
class RCamera : public Camera {
public:
    explicit RCamera(std::shared_ptr<CaptureDriver> driver, CameraTimings timings = {});
    ~RCamera() override;
    RCamera(const RCamera&) = delete;
    RCamera& operator=(const RCamera&) = delete;

    void addErrorHandler(std::shared_ptr<CameraErrorHandler> handler) override;
    void removeErrorHandler(std::shared_ptr<CameraErrorHandler> handler) override;
    // A frame rate of 0 or less is refused (4001) before anything changes.
    void init(const std::string& deviceId, int width, int height, int frameRate) override;
    void reconfigure(int width, int height, int frameRate) override;
    void start() override;
    void stop() override;
    bool isCapturing() override;
    void setDevice(const std::string& deviceId) override;
    void addFrameReceiver(std::shared_ptr<FrameReceiver> receiver) override;
    void removeFrameReceiver(std::shared_ptr<FrameReceiver> receiver) override;
    // The picture is ignored.
    void injectFrame(void* frame) override;
    void acquire() override;
    void release() override;

private:
    void build(const std::string& deviceId, int width, int height, int frameRate);
    // Opens the device in the mode the capability selection settles on.
    void open(const std::string& deviceId);
    // Keeps the configuration, so that the device can be opened again.
    void close();
    void closeWhenUnused();
    void tearDown();
    void switchOn();
    // Opens the configured device when it is closed.
    void startLocked();
    void stopLocked();
    // On the stream's thread.
    void onPicture(const std::uint8_t* data, std::size_t length, std::int64_t capturedAt);
    void noteFirstPicture(bool valid);
    // The row stride of a picture of `length` bytes in the settled mode; 0 when it has none.
    std::int32_t strideOf(std::size_t length) const;

    const std::shared_ptr<CaptureDriver> driver_;
    const CameraTimings timings_;

    std::mutex lock_;
    std::unique_ptr<CaptureStream> stream_;
    std::unique_ptr<FrameRateFilter> rateFilter_;
    CaptureMode settled_;
    int width_ = -1;
    int height_ = -1;
    int frameRate_ = -1;
    std::string deviceId_;
    bool switchedOn_ = false;
    int users_ = 0;
    bool capturing_ = false;

    std::atomic<bool> firstPictureSeen_{false};
    std::mutex firstPictureLock_;
    std::condition_variable firstPictureSignal_;
    bool firstPictureArrived_ = false;
    bool firstPictureInvalid_ = false;

    std::mutex receiversLock_;
    std::set<std::shared_ptr<FrameReceiver>> receivers_;
};

}  // namespace tlv::media
