#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tlv_sdk/src/client/core/media/render/VideoSinkRendererFactory.h"

namespace tlv::media {

// Reaches video sinks and their renderers by plain ids: sinks by their text id, renderers by
// an integer counted from 0 and never given out twice. Holds sinks weakly and forgets a sink
// and its renderers as soon as the sink is destroyed.
class RendererController : public std::enable_shared_from_this<RendererController> {
public:
    // Window renderers draw into X11 windows.
    static std::shared_ptr<RendererController> create();
    static std::shared_ptr<RendererController> create(render::RendererMaker makeRenderer);

    // Throws MediaException (-1) when every sink id is in use.
    std::shared_ptr<render::VideoSinkRenderer> createSink();
    // The renderer id, or -1 when no sink has that id.
    std::int32_t startRender(const std::string& sinkId, const std::string& filter, int mirror, int windowMode,
                             std::function<void()> repaint);
    std::int32_t startDirectRender(const std::string& sinkId, render::VideoSinkRenderer::FrameCallback onFrame);
    void stopRender(std::int32_t rendererId);
    // False for a renderer that does not exist: never started, stopped, or its sink gone.
    bool draw(std::int32_t rendererId, render::DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2,
              std::int32_t c3);

private:
    RendererController() = default;
    void init(render::RendererMaker makeRenderer);

    void onSinkReleased(const std::string& sinkId);
    std::shared_ptr<render::VideoSinkRenderer> findSink(const std::string& sinkId);
    std::shared_ptr<render::VideoSinkRenderer> findSinkOfRenderer(std::int32_t rendererId);
    std::int32_t nextRendererId();
    std::int32_t registerRenderer(const std::string& sinkId,
                                  const std::function<void(render::VideoSinkRenderer&, std::int32_t)>& attach);

    std::shared_ptr<render::VideoSinkRendererFactory> sinkFactory_;

    std::mutex sinksLock_;
    std::map<std::string, std::weak_ptr<render::VideoSinkRenderer>> sinks_;

    std::mutex idLock_;
    std::int32_t nextRendererId_ = 0;

    std::mutex renderersLock_;
    std::map<std::int32_t, std::string> renderers_;
};

}  // namespace tlv::media
