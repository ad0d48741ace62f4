#pragma once

#include <memory>
#include <vector>

namespace tlv::media {

namespace video {
class Frame;
}

// Where uncompressed pictures go: capture sources, sink renderers and the uplink's receiver.
class FrameReceiver {
public:
    using ReleaseList = std::vector<std::shared_ptr<video::Frame>>;

    virtual ~FrameReceiver() = default;

    // A pooled frame; frames the receiver is done with go into `released`, which the caller
    // empties after the call, outside any lock of the receiver.
    virtual void onSharedFrame(const std::shared_ptr<video::Frame>& frame, ReleaseList& released) = 0;
    // The frame is valid only during the call: copy it to keep the picture.
    virtual void onFrame(const video::Frame& frame) = 0;
};

}  // namespace tlv::media
