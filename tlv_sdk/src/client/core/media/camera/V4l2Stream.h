#pragma once

#include "tlv_sdk/src/client/core/media/camera/CaptureDriver.h"
#include "tlv_sdk/src/client/core/media/camera/PictureConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tlv::media {

// One capture node opened through libv4l2 without its own format emulation: the modes of
// the pixel formats libyuv converts, memory-mapped streaming on a thread of its own.
class V4l2Stream : public CaptureStream {
public:
    // Null (after logging) when the node cannot be opened.
    static std::unique_ptr<V4l2Stream> open(const std::string& path);
    ~V4l2Stream() override;
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    std::vector<CaptureCapability> capabilities() override;
    bool apply(const CaptureCapability& capability) override;
    void start(PictureHandler handler) override;
    void stop() override;

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    explicit V4l2Stream(int descriptor);
    void addCapabilities(std::uint32_t pixelFormat, std::vector<CaptureCapability>& capabilities);
    void addCapability(std::uint32_t pixelFormat, int width, int height,
                       std::vector<CaptureCapability>& capabilities);
    void releaseBuffers();
    void run(const PictureHandler& handler);

    const int descriptor_;
    std::vector<std::uint32_t> pixelFormats_;  // by capability index
    PictureConverter converter_;
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    int stopEvent_ = -1;
    std::thread thread_;
};

}  // namespace tlv::media
