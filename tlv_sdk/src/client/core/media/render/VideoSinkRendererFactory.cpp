/*
 * Lends each sink an id from a fixed pool and takes it back when the sink is destroyed. One lock
 * guards both id lists, between which createSink and releaseSink move the ids.
 */
#include "tlv_sdk/src/client/core/media/render/VideoSinkRendererFactory.h"

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::render {

VideoSinkRendererFactory::VideoSinkRendererFactory(ReleaseCallback onRelease, RendererMaker makeRenderer)
    : onRelease_(std::move(onRelease)), makeRenderer_(std::move(makeRenderer)) {
    for (int number = 1; number <= kPoolSize; ++number) {
        freeIds_.push_back("TolvioRenderer" + std::to_string(number));
    }
}

std::shared_ptr<VideoSinkRenderer> VideoSinkRendererFactory::createSink() {
    std::lock_guard<std::mutex> guard(lock_);
    if (freeIds_.empty()) {
        throw media::MediaException("", error_code::kUnspecified);
    }
    std::string id = freeIds_.front();
    freeIds_.pop_front();
    usedIds_.push_back(id);
    // The sink gets only a weak pointer, so living sinks do not keep the factory alive.
    return std::make_shared<VideoSinkRenderer>(weak_from_this(), std::move(id), makeRenderer_);
}

void VideoSinkRendererFactory::releaseSink(const std::string& sinkId) {
    // Runs before the lock is taken, so the callback may call createSink; the id is not yet free
    // then.
    if (onRelease_) {
        onRelease_(sinkId);
    }
    std::lock_guard<std::mutex> guard(lock_);
    usedIds_.remove(sinkId);
    freeIds_.push_back(sinkId);
}

}  // namespace tlv::render
