#pragma once

#include <memory>
#include <vector>

#include "tlv_sdk/src/client/core/media/render/ConvertingRenderer.h"
#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

namespace tlv::render {

// Draws a sink's pictures into X11 windows (window mode: the whole window) or into a rectangle
// of any drawable, over a connection of its own opened at the first drawing.
class X11WindowRenderer : public ConvertingRenderer {
public:
    static std::shared_ptr<Renderer> create(const std::shared_ptr<VideoSinkRenderer>& sink, const std::string& filter,
                                            int mirror, int windowMode);

    X11WindowRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror, int windowMode);

protected:
    bool targetSize(DrawTarget target, std::int32_t& width, std::int32_t& height) override;
    bool blit(DrawTarget target, const TargetRect& rect, const media::video::Frame& picture, bool mirror) override;

private:
    bool connect();

    std::unique_ptr<media::x11::XConnection> connection_;
    int targetDepth_ = 0;             // of the target last measured
    std::vector<std::uint8_t> rows_;  // the picture top-down, as the server takes it
};

}  // namespace tlv::render
