/*
 * Fetches pixels from the X server, trying shared memory first and falling back to a plain request
 * within the same read. Failing to set up the shared image turns shared memory off for good, while
 * a single refused shared read only sends that read down the plain path. The reader owns both
 * images and frees them in its destructor, which still talks to the server, so the connection must
 * outlive it.
 */
#include "tlv_sdk/src/client/core/media/screen/ImageReader.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tlv::media {

ImageReader::ImageReader(x11::XConnection& connection)
    : connection_(connection), sharedMemory_(XShmQueryExtension(connection.display())) {}

ImageReader::~ImageReader() {
    releaseShared();
    releasePlain();
}

XImage* ImageReader::read(Drawable drawable, int width, int height) {
    if (sharedMemory_) {
        if (XImage* image = readShared(drawable, width, height)) {
            return image;
        }
    }
    return readPlain(drawable, width, height);
}

XImage* ImageReader::readShared(Drawable drawable, int width, int height) {
    Display* display = connection_.display();
    // The image and its segment fit one size only: going from 800x600 to 900x600 drops both and
    // builds new ones.
    if (!sharedImage_ || sharedImage_->width != width || sharedImage_->height != height) {
        releaseShared();
        const int screen = DefaultScreen(display);
        sharedImage_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                       ZPixmap, nullptr, &segment_, width, height);
        if (!sharedImage_) {
            sharedMemory_ = false;
            return nullptr;
        }
        // Sized by the row length Xlib chose, padding included: 1920 pixels at 4 bytes give 7680
        // bytes a row, times 1080 rows 8294400.
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(sharedImage_->bytes_per_line) * height,
                                IPC_CREAT | 0600);
        // shmat reports failure as -1, not null; a failed shmget is given the same value so that
        // one check covers both.
        segment_.shmaddr = segment_.shmid < 0 ? reinterpret_cast<char*>(-1)
                                              : static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
            if (segment_.shmid >= 0) {
                shmctl(segment_.shmid, IPC_RMID, nullptr);
            }
            // The image has no data yet, so this frees it without detaching anything.
            releaseShared();
            sharedMemory_ = false;
            return nullptr;
        }
        sharedImage_->data = segment_.shmaddr;
        segment_.readOnly = False;
        XShmAttach(display, &segment_);
        // Marked for removal at once: the segment goes when both sides have detached.
        const bool attached = connection_.succeeded();
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            // A server on another machine cannot share our memory.
            releaseShared();
            sharedMemory_ = false;
            return nullptr;
        }
    }
    const bool read = XShmGetImage(display, drawable, sharedImage_, 0, 0, AllPlanes);
    return connection_.succeededSoFar() && read ? sharedImage_ : nullptr;
}

XImage* ImageReader::readPlain(Drawable drawable, int width, int height) {
    releasePlain();
    plainImage_ = XGetImage(connection_.display(), drawable, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!connection_.succeededSoFar()) {
        releasePlain();
    }
    return plainImage_;
}

void ImageReader::releaseShared() {
    if (!sharedImage_) {
        return;
    }
    if (sharedImage_->data) {
        XShmDetach(connection_.display(), &segment_);
        // The result is dropped on purpose: detaching a segment the server never attached raises
        // an error, which must not show up in a later check.
        connection_.succeeded();
        shmdt(segment_.shmaddr);
    }
    // The pixels lay in the segment just unmapped, so the image must not keep pointing there.
    sharedImage_->data = nullptr;
    XDestroyImage(sharedImage_);
    sharedImage_ = nullptr;
}

void ImageReader::releasePlain() {
    if (plainImage_) {
        XDestroyImage(plainImage_);
        plainImage_ = nullptr;
    }
}

}  // namespace tlv::media
