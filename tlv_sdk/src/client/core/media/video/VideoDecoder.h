#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"

#include <functional>

namespace tlv::media::video {

enum class DecodeStatus : int {
    NotDecoded = 1,          // picture-id gap, waiting for a key frame, decoding error or corrupted picture dropped
    NoPicture = 2,           // data decoded, no picture produced
    Delivered = 3,
    DeliveredCorrupted = 4,  // concealed picture delivered
};

// Decodes encoded frames into pictures handed to the frame callback, whose memory is valid
// only during the call. Not thread-safe: one caller at a time.
class VideoDecoder {
public:
    using FrameCallback = std::function<void(Frame&)>;

    virtual ~VideoDecoder() = default;

    virtual void setFrameCallback(FrameCallback callback) = 0;
    // Stores the settings, then reinit.
    virtual void init(bool errorConcealment, bool postProcessing) = 0;
    // A fresh decoder that waits for a key frame.
    virtual void reinit() = 0;
    virtual DecodeStatus decode(FrameWithPartitions& frame) = 0;
};

}  // namespace tlv::media::video
