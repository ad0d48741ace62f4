#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/media/control/VideoSink.h"
#include "tlv_sdk/src/client/core/media/render/FrameView.h"
#include "tlv_sdk/src/client/core/media/render/Renderer.h"

namespace tlv::render {

class VideoSinkRenderer;
class VideoSinkRendererFactory;

// Makes the renderer of a window renderer started on a sink: (sink, filter name, mirror, window mode).
using RendererMaker =
    std::function<std::shared_ptr<Renderer>(const std::shared_ptr<VideoSinkRenderer>&, const std::string&, int, int)>;

// A video sink that keeps the newest frames for window renderers, which are told to repaint
// and then pull a frame through `draw`, and hands every frame to direct renderers as a view.
// The repaint and frame callbacks run on the delivering thread with no lock of the sink held:
// they may draw, add or remove renderers and drop the sink.
class VideoSinkRenderer : public media::VideoSink, public std::enable_shared_from_this<VideoSinkRenderer> {
public:
    using FramePtr = std::shared_ptr<media::video::Frame>;
    using FrameCallback = std::function<void(const FrameView&)>;

    VideoSinkRenderer(std::weak_ptr<VideoSinkRendererFactory> factory, std::string id, RendererMaker makeRenderer);
    // Gives the id back to the factory, which tells its owner.
    ~VideoSinkRenderer() override;

    void onSharedFrame(const FramePtr& frame, ReleaseList& released) override;
    void onFrame(const media::video::Frame& frame) override;
    std::string id() const override;
    void setFrameResizeListener(std::weak_ptr<FrameResizeEventListener> listener) override;

    // An id already present keeps its renderer. Both announce the next frame's size again.
    void addWindowRenderer(std::int32_t rendererId, std::function<void()> repaint, const std::string& filter,
                           int mirror, int windowMode);
    void addDirectRenderer(std::int32_t rendererId, FrameCallback onFrame);
    // When this returns the renderer's callbacks are not called again, and none runs on another
    // thread: what they use may go. Called from inside any renderer's callback it waits for no
    // callback: one of this renderer's running then, on this thread or another, goes on to its end.
    void removeRenderer(std::int32_t rendererId);
    // False for an unknown renderer and for a direct one; otherwise the renderer's result.
    bool draw(std::int32_t rendererId, DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2,
              std::int32_t c3);

    // For renderers: the frame to draw (the oldest waiting, else the last drawn one), kept
    // until `releaseFrame`; null when no frame has come.
    FramePtr takeFrame();
    void releaseFrame(const FramePtr& frame);

private:
    struct RendererEntry {
        std::function<void()> repaint;
        std::shared_ptr<Renderer> renderer;
        FrameCallback onFrame;
        // Under the renderers lock: whether the renderer was removed, and how many threads are
        // now in one of its callbacks.
        bool removed = false;
        int callbacksRunning = 0;
    };

    void addRenderer(std::int32_t rendererId, const std::function<void(RendererEntry&)>& fill);
    void checkFrameSize(std::int32_t width, std::int32_t height);
    void resetFrameSize();
    void deliver(const FramePtr& frame, ReleaseList& released);
    // False, and no call is to be made, for a renderer removed since the delivery began.
    bool enterCallbacks(RendererEntry& entry);
    void leaveCallbacks(RendererEntry& entry);

    std::weak_ptr<VideoSinkRendererFactory> factory_;
    const std::string id_;
    const RendererMaker makeRenderer_;

    std::mutex listenerLock_;
    std::weak_ptr<FrameResizeEventListener> resizeListener_;

    std::mutex sizeLock_;
    std::int32_t lastWidth_ = -1;
    std::int32_t lastHeight_ = -1;

    std::mutex renderersLock_;
    std::map<std::int32_t, std::shared_ptr<RendererEntry>> renderers_;
    std::condition_variable callbacksLeft_;

    // At most two frames wait for window renderers; the newest taken one stays for redraws.
    std::mutex frameLock_;
    std::list<FramePtr> pendingFrames_;
    std::list<FramePtr> takenFrames_;
    std::list<FramePtr> framesInUse_;
    // A copy of a borrowed frame that nobody holds any more: the next borrowed frame is copied
    // into it instead of a new allocation.
    FramePtr spare_;
};

}  // namespace tlv::render
