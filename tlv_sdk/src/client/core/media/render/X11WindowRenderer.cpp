#include "tlv_sdk/src/client/core/media/render/X11WindowRenderer.h"

#include <X11/Xutil.h>

#include "tlv_sdk/src/client/core/media/render/VideoSinkRenderer.h"

namespace tlv::render {

std::shared_ptr<Renderer> X11WindowRenderer::create(const std::shared_ptr<VideoSinkRenderer>& sink,
                                                    const std::string& filter, int mirror, int windowMode) {
    return std::make_shared<X11WindowRenderer>(sink, filter, mirror, windowMode);
}

X11WindowRenderer::X11WindowRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror,
                                     int windowMode)
    : ConvertingRenderer(std::move(sink), filter, mirror, windowMode) {}

bool X11WindowRenderer::connect() {
    if (!connection_) {
        connection_ = media::x11::XConnection::open();
    }
    return connection_ != nullptr;
}

bool X11WindowRenderer::targetSize(DrawTarget target, std::int32_t& width, std::int32_t& height) {
    if (!connect()) {
        return false;
    }
    Window root;
    int x;
    int y;
    unsigned targetWidth;
    unsigned targetHeight;
    unsigned border;
    unsigned depth;
    // A target that is gone (or never was) fails through the connection's error trap.
    const bool found = XGetGeometry(connection_->display(), target, &root, &x, &y, &targetWidth, &targetHeight,
                                    &border, &depth);
    // The error check runs in any case: a failed request's error must not linger for the next check.
    if (!connection_->succeededSoFar() || !found || (depth != 24 && depth != 32)) {
        return false;
    }
    width = static_cast<std::int32_t>(targetWidth);
    height = static_cast<std::int32_t>(targetHeight);
    targetDepth_ = static_cast<int>(depth);
    return true;
}

bool X11WindowRenderer::blit(DrawTarget target, const TargetRect& rect, const media::video::Frame& picture,
                             bool mirror) {
    Display* display = connection_->display();
    const std::int32_t pixelsWide = rect.right - rect.left;
    const std::int32_t rowCount = rect.bottom - rect.top;
    rows_.resize(static_cast<std::size_t>(pixelsWide) * rowCount * 4);
    rows_.shrink_to_fit();
    copyTopDown(picture, pixelsWide, rowCount, mirror, rows_.data(), pixelsWide * 4);

    // The pixels as 32-bit true colour in our byte order; Xlib converts for the server.
    XImage image{};
    image.width = pixelsWide;
    image.height = rowCount;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(rows_.data());
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = targetDepth_;
    image.bytes_per_line = pixelsWide * 4;
    image.bits_per_pixel = 32;
    image.red_mask = 0xff0000;
    image.green_mask = 0xff00;
    image.blue_mask = 0xff;
    if (!XInitImage(&image)) {
        return false;
    }
    const GC gc = XCreateGC(display, target, 0, nullptr);
    XPutImage(display, target, gc, &image, 0, 0, rect.left, rect.top, static_cast<unsigned>(pixelsWide),
              static_cast<unsigned>(rowCount));
    XFreeGC(display, gc);
    // A target gone since it was measured took nothing.
    return connection_->succeeded();
}

}  // namespace tlv::render
