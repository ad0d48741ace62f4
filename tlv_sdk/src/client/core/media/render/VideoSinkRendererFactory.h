#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "tlv_sdk/src/client/core/media/render/VideoSinkRenderer.h"

namespace tlv::render {

// Makes video sinks, each with an id of its own from a pool of 64 ("TolvioRenderer1" to
// "TolvioRenderer64"); a destroyed sink's id goes back to the end of the pool.
class VideoSinkRendererFactory : public std::enable_shared_from_this<VideoSinkRendererFactory> {
public:
    using ReleaseCallback = std::function<void(const std::string& sinkId)>;

    static constexpr int kPoolSize = 64;

    // `onRelease` hears of every sink destroyed while the factory lives.
    VideoSinkRendererFactory(ReleaseCallback onRelease, RendererMaker makeRenderer);

    // Throws media::MediaException (-1, no message) when every id is in use.
    std::shared_ptr<VideoSinkRenderer> createSink();
    // Called by a sink as it is destroyed.
    void releaseSink(const std::string& sinkId);

private:
    std::mutex lock_;
    std::list<std::string> freeIds_;
    std::list<std::string> usedIds_;
    const ReleaseCallback onRelease_;
    const RendererMaker makeRenderer_;
};

}  // namespace tlv::render
