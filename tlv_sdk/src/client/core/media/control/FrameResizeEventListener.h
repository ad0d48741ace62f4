#pragma once

#include <string>

namespace tlv::render {

// Hears that the pictures a video sink shows changed their size.
class FrameResizeEventListener {
public:
    virtual ~FrameResizeEventListener() = default;

    virtual void onFrameSizeChanged(int width, int height, const std::string& sinkId) = 0;
};

}  // namespace tlv::render
