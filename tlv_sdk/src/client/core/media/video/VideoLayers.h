#pragma once

#include "tlv_sdk/src/client/core/media/control/VideoStreamSettings.h"

#include <cstdint>

namespace tlv::media::video {

// The uplink's layers: camera high, camera low and the screen.
enum VideoLayer : std::uint8_t {
    VIDEO_LAYER_CAMERA_HIGH = 0,
    VIDEO_LAYER_CAMERA_LOW = 1,
    VIDEO_LAYER_SCREEN = 2,
};

// How one layer is sent. A height of 0 follows the source's aspect ratio (the screen).
struct LayerConfig {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fps = 0;
    bool enabled = false;

    bool operator==(const LayerConfig& other) const {
        return width == other.width && height == other.height && fps == other.fps && enabled == other.enabled;
    }
};

struct CameraLayers {
    LayerConfig high;
    LayerConfig low;
};

// Pixels of the small camera picture sent next to the full one (320 x 240).
constexpr std::int32_t kLowLayerPixels = 76800;
constexpr std::int32_t kLowLayerFps = 5;

// Up to a multiple of 8, at least 16: what the encoder is given.
std::int32_t roundDimension(std::int32_t pixels);
std::int32_t roundUpTo8(std::int32_t value);

// With adaptation the camera goes out full-size (high) and about 320 x 240 at 5 fps (low);
// without it the low layer alone carries the full size.
CameraLayers computeCameraLayers(const VideoStreamSettings& descriptor);
LayerConfig initialScreenLayer();

// Bitrate window of a layer in kbit/s.
std::int32_t minimumBitrate(const LayerConfig& layer);
std::int32_t maximumBitrate(const LayerConfig& layer);

// The encoder's CPU-used value for the "encodercomplexity" setting 0..3 (more is 3; the caller
// refuses negative settings).
std::int32_t encoderCpuUsed(std::int32_t complexity);

}  // namespace tlv::media::video
