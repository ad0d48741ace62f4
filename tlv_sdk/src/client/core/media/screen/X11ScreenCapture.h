#pragma once

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "tlv_sdk/src/client/core/media/screen/ScreenCapture.h"

namespace tlv::media {

namespace video {
class Frame;
}
class SourceGrabber;
class PointerPainter;

// Screen capture on the X display named by DISPLAY: windows listed by the window manager and
// the whole screen, captured on a thread of its own at a fixed rate (10 frames per second at
// first).
class X11ScreenCapture : public ScreenCapture {
public:
    // `pauseAfterChange`: how long capturing waits after a window was resized or hidden.
    static std::shared_ptr<ScreenCapture> create(std::chrono::milliseconds pauseAfterChange = std::chrono::seconds(1));

    explicit X11ScreenCapture(std::chrono::milliseconds pauseAfterChange);
    ~X11ScreenCapture() override;

    ScreenSources getSources() override;
    ScreenThumbnails getThumbnails(const ScreenSources& sources, std::int32_t nativeWidth) override;
    void startCapture(const std::string& sourceId, ErrorCallback onError) override;
    void stopCapture() override;
    std::string currentSource() override;
    bool isCapturing() override;
    // Rates below 1 frame per second capture at 1 frame per second.
    void setFrameRate(float framesPerSecond) override;
    float frameRate() override;
    void addFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) override;
    void removeFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) override;

private:
    enum class Outcome { Delivered, Paused };

    void captureLoop(const std::string& sourceId, const ErrorCallback& onError);
    Outcome takePicture(SourceGrabber& grabber, PointerPainter& pointer, video::Frame& frame);
    void deliver(const video::Frame& frame);

    const std::chrono::milliseconds pauseAfterChange_;

    std::string currentSource_;
    std::atomic<bool> capturing_{false};

    std::mutex receiversLock_;
    std::set<std::shared_ptr<FrameReceiver>> receivers_;

    std::mutex lock_;
    std::unique_ptr<boost::thread> captureThread_;
    std::atomic<std::int32_t> intervalMs_{100};

    // The size of the last picture taken; -1 after a pause. Used by the capture thread only.
    std::int32_t lastWidth_ = -1;
    std::int32_t lastHeight_ = -1;
};

}  // namespace tlv::media
