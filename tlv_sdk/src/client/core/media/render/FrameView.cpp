/*
 * Builds a view that borrows the frame's planes: pointers and strides are copied, the pixels are
 * not.
 */
#include "tlv_sdk/src/client/core/media/render/FrameView.h"

namespace tlv::render {

FrameView viewOf(const media::video::Frame& frame) {
    FrameView view{frame.format, frame.width, frame.height, {}, {}};
    for (int i = 0; i < 4; ++i) {
        view.strides[i] = frame.strides[i];
        view.planes[i] = frame.planes[i];
    }
    return view;
}

}  // namespace tlv::render
