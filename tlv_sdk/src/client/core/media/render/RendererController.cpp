/*
 * Turns ids into live objects for each call: a renderer id leads to a sink id, the sink id to a
 * weakly held sink, and the call goes on to that sink. Creation takes two steps, as init needs a
 * shared owner to exist already. The sink map and the renderer map have a lock each; no method
 * holds both at once, and drawing, attaching and removing run on the sink with neither held.
 */
#include "tlv_sdk/src/client/core/media/render/RendererController.h"

#include "tlv_sdk/src/client/core/media/render/X11WindowRenderer.h"
#include "tlv_sdk/src/common/Log.h"

namespace tlv::media {

std::shared_ptr<RendererController> RendererController::create() {
    return create(render::X11WindowRenderer::create);
}

std::shared_ptr<RendererController> RendererController::create(render::RendererMaker makeRenderer) {
    std::shared_ptr<RendererController> controller(new RendererController());
    controller->init(std::move(makeRenderer));
    return controller;
}

void RendererController::init(render::RendererMaker makeRenderer) {
    // Captured weakly, so the release callback does not keep the controller alive; when a sink
    // outlives the controller there is nothing left to tidy.
    std::weak_ptr<RendererController> self = shared_from_this();
    sinkFactory_ = std::make_shared<render::VideoSinkRendererFactory>(
        [self](const std::string& sinkId) {
            if (const auto controller = self.lock()) {
                controller->onSinkReleased(sinkId);
            }
        },
        std::move(makeRenderer));
}

std::shared_ptr<render::VideoSinkRenderer> RendererController::createSink() {
    auto sink = sinkFactory_->createSink();
    std::lock_guard<std::mutex> guard(sinksLock_);
    sinks_[sink->id()] = sink;
    return sink;
}

std::int32_t RendererController::startRender(const std::string& sinkId, const std::string& filter, int mirror,
                                             int windowMode, std::function<void()> repaint) {
    // The lambda may capture by reference and move repaint out, because registerRenderer calls it
    // at most once and before returning.
    return registerRenderer(sinkId, [&](render::VideoSinkRenderer& sink, std::int32_t rendererId) {
        sink.addWindowRenderer(rendererId, std::move(repaint), filter, mirror, windowMode);
    });
}

std::int32_t RendererController::startDirectRender(const std::string& sinkId,
                                                   render::VideoSinkRenderer::FrameCallback onFrame) {
    return registerRenderer(sinkId, [&](render::VideoSinkRenderer& sink, std::int32_t rendererId) {
        sink.addDirectRenderer(rendererId, std::move(onFrame));
    });
}

std::int32_t RendererController::registerRenderer(
    const std::string& sinkId, const std::function<void(render::VideoSinkRenderer&, std::int32_t)>& attach) {
    const auto sink = findSink(sinkId);
    if (!sink) {
        TLV_LOG_WARN("Failed to start render, as sink with id: " << sinkId << " was not found");
        return -1;
    }
    const std::int32_t rendererId = nextRendererId();
    attach(*sink, rendererId);
    // Declared after sink, so the lock is released first: if sink is by now the last reference,
    // its destructor leads to onSinkReleased, which takes this lock again.
    std::lock_guard<std::mutex> guard(renderersLock_);
    renderers_[rendererId] = sink->id();
    return rendererId;
}

void RendererController::stopRender(std::int32_t rendererId) {
    const auto sink = findSinkOfRenderer(rendererId);
    if (!sink) {
        return;
    }
    {
        // The id goes first, so later draws and stops find nothing. The lock is given up before
        // removeRenderer, which may wait for a callback that itself needs this lock to draw or
        // stop.
        std::lock_guard<std::mutex> guard(renderersLock_);
        renderers_.erase(rendererId);
    }
    sink->removeRenderer(rendererId);
}

bool RendererController::draw(std::int32_t rendererId, render::DrawTarget target, std::int32_t c0, std::int32_t c1,
                              std::int32_t c2, std::int32_t c3) {
    // The strong reference keeps the sink alive until the draw is over.
    const auto sink = findSinkOfRenderer(rendererId);
    return sink && sink->draw(rendererId, target, c0, c1, c2, c3);
}

void RendererController::onSinkReleased(const std::string& sinkId) {
    {
        std::lock_guard<std::mutex> guard(sinksLock_);
        sinks_.erase(sinkId);
    }
    std::lock_guard<std::mutex> guard(renderersLock_);
    for (auto entry = renderers_.begin(); entry != renderers_.end();) {
        entry = entry->second == sinkId ? renderers_.erase(entry) : std::next(entry);
    }
}

std::shared_ptr<render::VideoSinkRenderer> RendererController::findSink(const std::string& sinkId) {
    std::lock_guard<std::mutex> guard(sinksLock_);
    const auto entry = sinks_.find(sinkId);
    // An unknown id and a sink already being destroyed both give null.
    return entry == sinks_.end() ? nullptr : entry->second.lock();
}

std::shared_ptr<render::VideoSinkRenderer> RendererController::findSinkOfRenderer(std::int32_t rendererId) {
    std::string sinkId;
    {
        std::lock_guard<std::mutex> guard(renderersLock_);
        const auto entry = renderers_.find(rendererId);
        if (entry == renderers_.end()) {
            return nullptr;
        }
        sinkId = entry->second;
    }
    return findSink(sinkId);
}

std::int32_t RendererController::nextRendererId() {
    std::lock_guard<std::mutex> guard(idLock_);
    return nextRendererId_++;
}

}  // namespace tlv::media
