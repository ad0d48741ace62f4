#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

namespace tlv::media {

// Reads the pixels of a drawable through a shared-memory image when the server offers it
// (kept while the size stays the same), otherwise with a plain image request.
class ImageReader {
public:
    explicit ImageReader(x11::XConnection& connection);
    ~ImageReader();

    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // The top-left width x height pixels of `drawable`, valid until the next read; null when
    // the server refused.
    XImage* read(Drawable drawable, int width, int height);

private:
    XImage* readShared(Drawable drawable, int width, int height);
    XImage* readPlain(Drawable drawable, int width, int height);
    void releaseShared();
    void releasePlain();

    x11::XConnection& connection_;
    bool sharedMemory_;
    XShmSegmentInfo segment_{};
    XImage* sharedImage_ = nullptr;
    XImage* plainImage_ = nullptr;
};

}  // namespace tlv::media
