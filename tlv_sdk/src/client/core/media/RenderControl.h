#pragma once

#include <cstddef>
#include <cstdint>

#include "tlv_sdk/include/tlv_api.h"

namespace tlv::media {

// The render requests of the plug-in interface: the C API's requests re-laid with short
// sink ids and filter names.
constexpr std::size_t kRenderTextCapacity = 256;  // at most 254 bytes of text and a NUL

struct DirectRenderRecord {
    char sinkId[kRenderTextCapacity];
    std::uint32_t sinkIdLength;
    TLVFrameCallback frameCallback;
    void* frameOpaque;
};

struct RenderRecord {
    char sinkId[kRenderTextCapacity];
    std::uint32_t sinkIdLength;
    char filter[kRenderTextCapacity];
    std::uint32_t filterLength;
    bool flag;
    std::int32_t value;
    TLVRenderCallback callback;
    void* callbackOpaque;
};

// Rendering of video sinks, passed down from the plug-in entry points to the media layer.
class IRenderCtrl {
public:
    virtual ~IRenderCtrl() = default;

    // Renderer id, or -1.
    virtual int startRender(const RenderRecord& request) = 0;
    virtual int startDirectRender(const DirectRenderRecord& request) = 0;
    virtual void stopRender(int rendererId) = 0;
    virtual bool draw(const TLVDrawRequest& request) = 0;
};

}  // namespace tlv::media
