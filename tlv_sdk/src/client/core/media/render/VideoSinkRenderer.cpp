/*
 * Queues each delivered frame, drops those no longer needed, then calls the renderers back. A
 * repaint callback leads, at once or later on another thread, to draw, whose renderer pairs
 * takeFrame with releaseFrame; a direct renderer gets its view during the delivery. Sizes,
 * listener, renderers and frames have a lock each, and no method here takes one while holding
 * another. Running callbacks are counted per renderer, so that removeRenderer can wait for them to
 * end.
 */
#include "tlv_sdk/src/client/core/media/render/VideoSinkRenderer.h"

#include <algorithm>

#include "tlv_sdk/src/client/core/media/render/VideoSinkRendererFactory.h"
#include "tlv_sdk/src/common/RenderCallbackScope.h"

namespace tlv::render {

using media::video::Frame;

namespace {
// With frames 1 and 2 waiting, frame 3 pushes out frame 1, so a sink nobody draws from does not
// pile up frames.
constexpr std::size_t kMaxPendingFrames = 2;
}

VideoSinkRenderer::VideoSinkRenderer(std::weak_ptr<VideoSinkRendererFactory> factory, std::string id,
                                     RendererMaker makeRenderer)
    : factory_(std::move(factory)), id_(std::move(id)), makeRenderer_(std::move(makeRenderer)) {}

VideoSinkRenderer::~VideoSinkRenderer() {
    if (const auto factory = factory_.lock()) {
        factory->releaseSink(id_);
    }
}

void VideoSinkRenderer::onSharedFrame(const FramePtr& frame, ReleaseList& released) {
    checkFrameSize(frame->width, frame->height);
    deliver(frame, released);
}

void VideoSinkRenderer::onFrame(const Frame& frame) {
    checkFrameSize(frame.width, frame.height);
    FramePtr copy;
    {
        std::lock_guard<std::mutex> guard(frameLock_);
        // Moving the spare out leaves null behind, so a second delivery at the same time allocates
        // its own frame instead of writing into this one.
        copy = std::move(spare_);
    }
    if (!copy) {
        copy = std::make_shared<Frame>();
    }
    copy->copyFrom(frame);
    ReleaseList released;
    deliver(copy, released);
    // Held by the list alone, a released copy can take the next frame.
    for (FramePtr& old : released) {
        if (old.use_count() == 1) {
            std::lock_guard<std::mutex> guard(frameLock_);
            spare_ = std::move(old);
            break;
        }
    }
}

std::string VideoSinkRenderer::id() const {
    return id_;
}

void VideoSinkRenderer::setFrameResizeListener(std::weak_ptr<FrameResizeEventListener> listener) {
    std::lock_guard<std::mutex> guard(listenerLock_);
    resizeListener_ = std::move(listener);
}

void VideoSinkRenderer::addWindowRenderer(std::int32_t rendererId, std::function<void()> repaint,
                                          const std::string& filter, int mirror, int windowMode) {
    // fill runs under the renderers lock, which is not recursive: makeRenderer_ must not draw on
    // this sink or add or remove its renderers.
    addRenderer(rendererId, [&](RendererEntry& entry) {
        entry.repaint = std::move(repaint);
        entry.renderer = makeRenderer_(shared_from_this(), filter, mirror, windowMode);
    });
}

void VideoSinkRenderer::addDirectRenderer(std::int32_t rendererId, FrameCallback onFrame) {
    addRenderer(rendererId, [&](RendererEntry& entry) { entry.onFrame = std::move(onFrame); });
}

void VideoSinkRenderer::addRenderer(std::int32_t rendererId, const std::function<void(RendererEntry&)>& fill) {
    {
        std::lock_guard<std::mutex> guard(renderersLock_);
        if (renderers_.count(rendererId) == 0) {
            auto entry = std::make_shared<RendererEntry>();
            // Filled before it enters the map, so a maker that throws leaves no half-made renderer
            // behind.
            fill(*entry);
            renderers_[rendererId] = std::move(entry);
        }
    }
    resetFrameSize();
}

void VideoSinkRenderer::removeRenderer(std::int32_t rendererId) {
    // Declared before the lock: the renderer goes after the lock is released, as it may close a
    // display connection.
    std::shared_ptr<RendererEntry> gone;
    std::unique_lock<std::mutex> lock(renderersLock_);
    const auto entry = renderers_.find(rendererId);
    if (entry == renderers_.end()) {
        return;
    }
    gone = std::move(entry->second);
    renderers_.erase(entry);
    // A delivery may have copied this entry before it left the map; the flag makes enterCallbacks
    // refuse it.
    gone->removed = true;
    // A callback waits for no other: one stopping a renderer whose callback runs on another
    // thread and stops this thread's renderer in turn would wait on it for ever.
    if (utils::RenderCallbackScope::active()) {
        return;
    }
    // Waiting gives up the lock, which leaveCallbacks needs to count down. Only callbacks are
    // waited for, not a draw running on another thread.
    callbacksLeft_.wait(lock, [&] { return gone->callbacksRunning == 0; });
}

bool VideoSinkRenderer::draw(std::int32_t rendererId, DrawTarget target, std::int32_t c0, std::int32_t c1,
                             std::int32_t c2, std::int32_t c3) {
    std::shared_ptr<Renderer> renderer;
    {
        std::lock_guard<std::mutex> guard(renderersLock_);
        const auto entry = renderers_.find(rendererId);
        if (entry == renderers_.end()) {
            return false;
        }
        // The copied reference lets the renderer finish its draw even if it is removed meanwhile,
        // and drawing outside the lock does not hold up deliveries.
        renderer = entry->second->renderer;
    }
    return renderer ? renderer->render(target, c0, c1, c2, c3) : false;
}

VideoSinkRenderer::FramePtr VideoSinkRenderer::takeFrame() {
    std::lock_guard<std::mutex> guard(frameLock_);
    FramePtr frame;
    if (!pendingFrames_.empty()) {
        frame = pendingFrames_.front();
        pendingFrames_.pop_front();
        takenFrames_.push_back(frame);
    } else if (!takenFrames_.empty()) {
        // The newest frame taken: a redraw never goes back to an older picture.
        frame = takenFrames_.back();
    }
    if (frame) {
        // One entry per take: two renderers drawing the same frame add it twice, and each
        // releaseFrame erases one, so the frame stays in use until both are done.
        framesInUse_.push_back(frame);
    }
    return frame;
}

void VideoSinkRenderer::releaseFrame(const FramePtr& frame) {
    std::lock_guard<std::mutex> guard(frameLock_);
    const auto inUse = std::find(framesInUse_.begin(), framesInUse_.end(), frame);
    if (inUse != framesInUse_.end()) {
        framesInUse_.erase(inUse);
    }
}

void VideoSinkRenderer::checkFrameSize(std::int32_t width, std::int32_t height) {
    {
        std::lock_guard<std::mutex> guard(sizeLock_);
        if (width == lastWidth_ && height == lastHeight_) {
            return;
        }
        // Recorded even when no listener is set: one set later hears of the next change of size,
        // or of the next frame after a renderer is added. The listener is called with no lock
        // held, so it may replace itself.
        lastWidth_ = width;
        lastHeight_ = height;
    }
    std::shared_ptr<FrameResizeEventListener> listener;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        listener = resizeListener_.lock();
    }
    if (listener) {
        listener->onFrameSizeChanged(width, height, id_);
    }
}

void VideoSinkRenderer::resetFrameSize() {
    std::lock_guard<std::mutex> guard(sizeLock_);
    // No frame with pixels matches 0 x 0, so the next one is announced even if its size has not
    // changed.
    lastWidth_ = 0;
    lastHeight_ = 0;
}

void VideoSinkRenderer::deliver(const FramePtr& frame, ReleaseList& released) {
    {
        std::lock_guard<std::mutex> guard(frameLock_);
        pendingFrames_.push_back(frame);
        while (pendingFrames_.size() > kMaxPendingFrames) {
            released.push_back(std::move(pendingFrames_.front()));
            pendingFrames_.pop_front();
        }
        // Even the newest taken frame can go here, since the frame just queued will serve the next
        // redraw. One still being drawn stays until a later delivery finds it released.
        for (auto taken = takenFrames_.begin(); taken != takenFrames_.end();) {
            if (std::find(framesInUse_.begin(), framesInUse_.end(), *taken) == framesInUse_.end()) {
                released.push_back(std::move(*taken));
                taken = takenFrames_.erase(taken);
            } else {
                ++taken;
            }
        }
    }
    // Callbacks may change the map, so they run from a copy of it. The copy also keeps an entry
    // alive while its own callback removes it; a renderer added meanwhile first hears of the next
    // frame.
    std::vector<std::shared_ptr<RendererEntry>> entries;
    {
        std::lock_guard<std::mutex> guard(renderersLock_);
        for (const auto& [rendererId, entry] : renderers_) {
            entries.push_back(entry);
        }
    }
    const FrameView view = viewOf(*frame);
    for (const auto& entry : entries) {
        if (!enterCallbacks(*entry)) {
            continue;
        }
        {
            // Marks this thread for removeRenderer: without it, a callback removing its own
            // renderer would wait for a count that drops only after it returns.
            const utils::RenderCallbackScope inCallback;
            if (entry->repaint) {
                entry->repaint();
            }
            if (entry->onFrame) {
                entry->onFrame(view);
            }
        }
        leaveCallbacks(*entry);
    }
}

bool VideoSinkRenderer::enterCallbacks(RendererEntry& entry) {
    std::lock_guard<std::mutex> guard(renderersLock_);
    // Checked and counted under one hold of the lock: either the delivery sees the removal, or the
    // remover sees the callback and waits.
    if (entry.removed) {
        return false;
    }
    ++entry.callbacksRunning;
    return true;
}

void VideoSinkRenderer::leaveCallbacks(RendererEntry& entry) {
    {
        std::lock_guard<std::mutex> guard(renderersLock_);
        --entry.callbacksRunning;
    }
    // Removers waiting for different renderers share this condition, so all are woken and each
    // checks its own count.
    callbacksLeft_.notify_all();
}

}  // namespace tlv::render
