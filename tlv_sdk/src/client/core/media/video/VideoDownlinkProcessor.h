#pragma once

#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"
#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"

#include <cstdint>
#include <functional>

namespace tlv::media::video {

// The decode-and-play end of one remote video stream, as its downlink stream drives it.
class VideoDownlinkProcessor {
public:
    using KeyFrameRequestHandler = std::function<void()>;
    using FrameSizeHandler = std::function<void(int width, int height)>;

    virtual ~VideoDownlinkProcessor() = default;

    virtual void setKeyFrameRequestHandler(KeyFrameRequestHandler handler) = 0;
    virtual void setFrameSizeHandler(FrameSizeHandler handler) = 0;
    // Pairs the stream with the audio of the user registered under `key`.
    virtual void registerForSync(MediaSynchronizationCenter& syncCenter, std::int64_t key) = 0;
    virtual void setFrameRate(int fps) = 0;
    // How far the video plays behind the audio, µs.
    virtual std::int64_t getAvOffset() const = 0;
    // A fresh decoder and an empty, restarted play-out.
    virtual void reset() = 0;
    // True when the frame gave a picture.
    virtual bool decode(FrameWithPartitions& frame) = 0;
};

}  // namespace tlv::media::video
