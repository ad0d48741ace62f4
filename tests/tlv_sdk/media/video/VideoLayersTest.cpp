// The uplink's layer sizes from the stream descriptor, the bitrate window of a layer and the
// encoder's CPU-used value of each complexity setting.
#include "tlv_sdk/src/client/core/media/video/VideoLayers.h"

#include <gtest/gtest.h>

namespace tlv::media::video {
namespace {

TEST(VideoLayers, CameraLayersFollowTheDescriptor) {
    const struct {
        VideoStreamSettings descriptor;
        LayerConfig high, low;
    } cases[] = {
        // Factor √(76800 / 921600): 369.5 and 207.8 truncate to 369 and 207, rounded up to 8.
        {{1280, 720, 30, true, false}, {1280, 720, 30, true}, {376, 208, 5, true}},
        {{640, 480, 15, true, false}, {640, 480, 15, true}, {320, 240, 5, true}},
        // A small camera is scaled up for the low layer; 100 is rounded to 104 first.
        {{100, 100, 15, true, false}, {104, 104, 15, true}, {280, 280, 5, true}},
        // Without adaptation the low layer carries the full size and the high one is off.
        {{1280, 720, 30, false, false}, {1280, 720, 30, false}, {1280, 720, 30, true}},
        {{635, 10, 15, false, true}, {640, 16, 15, false}, {640, 16, 15, true}},
        {{0, 0, 0, false, false}, {16, 16, 0, false}, {16, 16, 0, true}},
    };
    for (const auto& c : cases) {
        const CameraLayers layers = computeCameraLayers(c.descriptor);
        EXPECT_EQ(layers.high, c.high) << c.descriptor.maxWidth << "x" << c.descriptor.maxHeight;
        EXPECT_EQ(layers.low, c.low) << c.descriptor.maxWidth << "x" << c.descriptor.maxHeight;
    }
    EXPECT_EQ(initialScreenLayer(), (LayerConfig{640, 480, 10, true}));
}

TEST(VideoLayers, BitrateWindowOfALayer) {
    const struct {
        LayerConfig layer;
        std::int32_t minimum, maximum;
    } cases[] = {
        {{640, 480, 15, true}, 192, 472},  // rate ≈ 468.8
        {{320, 240, 5, true}, 64, 144},    // rate ≈ 142.0
        {{1280, 720, 30, true}, 472, 1184},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minimumBitrate(c.layer), c.minimum) << c.layer.width << "x" << c.layer.height;
        EXPECT_EQ(maximumBitrate(c.layer), c.maximum) << c.layer.width << "x" << c.layer.height;
    }
}

TEST(VideoLayers, RoundingOfDimensions) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 16}, {9, 16}, {16, 16}, {17, 24}, {369, 376}, {640, 640}};
    for (const auto& [pixels, rounded] : cases) {
        EXPECT_EQ(roundDimension(pixels), rounded) << pixels;
    }
}

TEST(VideoLayers, EncoderCpuUsedOfEachComplexity) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, -6}, {1, -5}, {2, -4}, {3, -3}, {7, -3}};
    for (const auto& [complexity, cpuUsed] : cases) {
        EXPECT_EQ(encoderCpuUsed(complexity), cpuUsed) << complexity;
    }
}

}  // namespace
}  // namespace tlv::media::video
