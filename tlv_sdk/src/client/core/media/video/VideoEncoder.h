#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tlv::media::video {

struct VideoEncoderSettings {
    std::uint32_t threads = 1;
    std::uint32_t targetBitrate = 500;  // kbit/s
    std::uint32_t cpuUsed = 0;
    bool outputPartitions = true;
    std::uint32_t dropFrameThreshold = 0;
    std::uint32_t resizeAllowed = 0;
    std::uint32_t minQuantizer = 2;
    std::uint32_t maxQuantizer = 56;
};

// One byte per macroblock, row by row; non-zero = encode this macroblock.
struct ActiveMap {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<std::uint8_t> map;
};

// Compresses uncompressed I420 frames. Not thread-safe: one caller at a time; the callbacks
// run inside encode on the caller's thread.
class VideoEncoder {
public:
    using FrameCallback = std::function<void(FrameWithPartitions&)>;
    using PreviewCallback = std::function<void(Frame&)>;

    virtual ~VideoEncoder() = default;

    // Receives each complete encoded frame; its borrowed partitions last until the next encode.
    virtual void setFrameCallback(FrameCallback callback) = 0;
    // Receives the reconstructed picture of each frame; may stay empty.
    virtual void setPreviewCallback(PreviewCallback callback) = 0;
    // Takes effect when the encoder is next (re)created.
    virtual void configure(const VideoEncoderSettings& settings) = 0;
    virtual void setBitrate(std::uint32_t kbps) = 0;
    virtual std::uint32_t getBitrate() const = 0;
    virtual void setCpuUsage(std::uint32_t cpuUsed) = 0;
    virtual std::uint32_t getCpuUsage() const = 0;
    virtual void requestKeyFrame() = 0;
    // True when a complete encoded frame reached the frame callback.
    virtual bool encode(const Frame& frame, const ActiveMap* activeMap = nullptr) = 0;
    virtual void reset() = 0;
};

}  // namespace tlv::media::video
