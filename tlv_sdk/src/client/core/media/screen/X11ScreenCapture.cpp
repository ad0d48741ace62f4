/*
 * Captures a window or the whole screen on a thread of its own and hands the pictures to the
 * registered receivers. startCapture checks the source and starts captureLoop, which grabs,
 * converts and delivers one picture after another until stopCapture interrupts and joins it. lock_
 * guards the start and stop state, receiversLock_ guards the receivers, and the picture interval
 * is atomic so that it can change during a capture. When the loop ends by itself after a failure,
 * the source stays set, so stopCapture is still needed before the next start.
 */
#include "tlv_sdk/src/client/core/media/screen/X11ScreenCapture.h"

#include <libyuv/convert_from_argb.h>

#include <boost/chrono.hpp>

#include <algorithm>
#include <cmath>

#include "tlv_sdk/src/client/core/media/screen/PointerPainter.h"
#include "tlv_sdk/src/client/core/media/screen/SourceGrabber.h"
#include "tlv_sdk/src/client/core/media/screen/Thumbnail.h"
#include "tlv_sdk/src/client/core/media/screen/WindowList.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::media {
namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Failures of the capture loop other than a closed window.
struct CaptureFailed : std::runtime_error {
    CaptureFailed() : std::runtime_error("screen/window capturing failed") {}
};

}  // namespace

std::shared_ptr<ScreenCapture> X11ScreenCapture::create(std::chrono::milliseconds pauseAfterChange) {
    return std::make_shared<X11ScreenCapture>(pauseAfterChange);
}

X11ScreenCapture::X11ScreenCapture(std::chrono::milliseconds pauseAfterChange)
    : pauseAfterChange_(pauseAfterChange) {}

X11ScreenCapture::~X11ScreenCapture() {
    try {
        // stopCapture throws when nothing is running, and an exception leaving a destructor would
        // end the program. Called from another thread during a capture, it waits for the capture
        // thread, which uses this object's members.
        stopCapture();
    } catch (const std::exception&) {
        // Not capturing, or stopped from the capture thread: nothing left to stop here.
    }
}

// Opens a connection for this one call, so it does not touch the one the capture thread uses. The
// whole screen is added to whatever windows are found, even if there are none.
ScreenSources X11ScreenCapture::getSources() {
    const auto connection = x11::XConnection::open();
    if (!connection) {
        throw MediaException("EnumWindows failed.", error_code::kUnspecified);
    }
    ScreenSources sources = listShareableWindows(*connection);
    sources["desktop_0"] = "Desktop 0";
    return sources;
}

// Sources that cannot be grabbed or scaled are left out, so the result can have fewer entries than
// `sources`. Ids with neither prefix are ignored.
ScreenThumbnails X11ScreenCapture::getThumbnails(const ScreenSources& sources, std::int32_t nativeWidth) {
    if (nativeWidth <= 0) {
        throw MediaException("Invalid thumbnail width.", error_code::kInvalidArgument);
    }
    const auto connection = x11::XConnection::open();
    if (!connection) {
        throw MediaException("No display to take thumbnails from.", error_code::kUnspecified);
    }
    ScreenThumbnails thumbnails;
    const auto addThumbnail = [&](const std::string& sourceId) {
        SourceGrabber grabber(*connection, sourceId);
        GrabbedPicture picture;
        try {
            if (!grabber.grab(picture)) {
                return;
            }
        } catch (const WindowState&) {
            // A window whose state does not allow a picture is skipped without a log line; the
            // other sources still get their thumbnails.
            return;
        }
        SourceImage image = makeThumbnail(picture, nativeWidth);
        if (image.base64.empty()) {
            TLV_LOG_ERROR("scaleAndWriteToMemory failed");
            return;
        }
        thumbnails[sourceId] = std::move(image);
    };
    for (const auto& [sourceId, title] : sources) {
        if (startsWith(sourceId, "window_")) {
            addThumbnail(sourceId);
        }
    }
    for (const auto& [sourceId, title] : sources) {
        if (startsWith(sourceId, "desktop_")) {
            addThumbnail(sourceId);
        }
    }
    return thumbnails;
}

void X11ScreenCapture::startCapture(const std::string& sourceId, ErrorCallback onError) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!currentSource_.empty()) {
        throw MediaException("Screen capturing is running.", error_code::kUnspecified);
    }
    // The list is read afresh, so a window that closed since the caller last asked is refused
    // here.
    const ScreenSources sources = getSources();
    if (sources.count(sourceId) == 0 || !(startsWith(sourceId, "desktop_") || startsWith(sourceId, "window_"))) {
        throw MediaException("Unknown screen capture source.", error_code::kUnspecified);
    }
    // The thread owns its copies of the id and the callback, because both must outlive this call.
    captureThread_ = std::make_unique<boost::thread>(
        [this, sourceId, onError = std::move(onError)] { captureLoop(sourceId, onError); });
    // Set only once the thread exists: if creating it throws, the object still counts as idle and
    // can be started again.
    currentSource_ = sourceId;
    capturing_ = true;
}

// Returns once the capture thread has ended, so no receiver is called after it. The join runs
// under lock_, so code called on the capture thread must not wait for startCapture, stopCapture or
// currentSource; isCapturing takes no lock.
void X11ScreenCapture::stopCapture() {
    std::lock_guard<std::mutex> guard(lock_);
    if (currentSource_.empty()) {
        throw MediaException("Screen capturing is not running.", error_code::kUnspecified);
    }
    captureThread_->interrupt();
    captureThread_->join();
    currentSource_.clear();
    capturing_ = false;
}

std::string X11ScreenCapture::currentSource() {
    std::lock_guard<std::mutex> guard(lock_);
    return currentSource_;
}

bool X11ScreenCapture::isCapturing() {
    return capturing_;
}

void X11ScreenCapture::setFrameRate(float framesPerSecond) {
    // At least one picture a second, at most one a millisecond; NaN counts as the minimum.
    const float clamped = std::isnan(framesPerSecond) ? 1.0f : std::max(framesPerSecond, 1.0f);
    // The interval is cut to whole milliseconds: 30 frames per second gives 33 ms, and 2000 would
    // give 0, which is raised to 1. The capture loop uses the new value from its next picture on.
    intervalMs_ = std::max(static_cast<std::int32_t>(1000.0 / clamped), 1);
}

// Computed from the stored whole milliseconds, so it can differ from the rate that was set: 30
// comes back as about 30.3.
float X11ScreenCapture::frameRate() {
    return static_cast<float>(1000.0 / intervalMs_);
}

// Receivers are kept in a set, so one that is added twice still gets each picture once.
void X11ScreenCapture::addFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) {
    std::lock_guard<std::mutex> guard(receiversLock_);
    receivers_.insert(receiver);
}

// A delivery already under way works on its own copy of the set, so the receiver may still get
// that picture after this returns.
void X11ScreenCapture::removeFrameReceiver(const std::shared_ptr<FrameReceiver>& receiver) {
    std::lock_guard<std::mutex> guard(receiversLock_);
    receivers_.erase(receiver);
}

void X11ScreenCapture::captureLoop(const std::string& sourceId, const ErrorCallback& onError) {
    utils::nameCurrentThread("screen capture");
    using Clock = boost::chrono::steady_clock;
    try {
        const auto connection = x11::XConnection::open();
        if (!connection) {
            throw CaptureFailed();
        }
        SourceGrabber grabber(*connection, sourceId);
        PointerPainter pointer(*connection);
        video::Frame frame;
        // The sizes are members and may still hold values from an earlier capture, which would
        // make the first picture look like a resize.
        lastWidth_ = lastHeight_ = -1;
        auto deadline = Clock::now();
        for (;;) {
            const Outcome outcome = takePicture(grabber, pointer, frame);
            // Absolute deadlines: a slow picture is followed at once by the next one, but
            // pictures missed while the thread was held are not made up in a burst.
            deadline = std::max(deadline + (outcome == Outcome::Delivered
                                                ? boost::chrono::milliseconds(intervalMs_.load())
                                                : boost::chrono::milliseconds(pauseAfterChange_.count())),
                                Clock::now());
            // With a 100 ms interval, a picture that took 30 ms is followed by a 70 ms sleep. One
            // that took 250 ms moves the deadline to the present, and later deadlines count from
            // there.
            boost::this_thread::sleep_until(deadline);
        }
    } catch (const boost::thread_interrupted&) {
        // Stopped.
    } catch (const WindowClosed&) {
        // The callback runs on the capture thread, after the grabber and the connection are gone.
        // A thread cannot join itself, so stopCapture has to be called from another one.
        if (onError) {
            onError(2, error_code::kCapturedWindowClosed);
        } else {
            TLV_LOG_ERROR("captured window was closed");
        }
    } catch (const std::exception& failure) {
        if (onError) {
            onError(2, error_code::kScreenCaptureFailed);
        } else {
            TLV_LOG_ERROR("unhandled exception");
        }
    }
}

// Paused means that no picture went out, and it makes captureLoop wait pauseAfterChange_ instead
// of the frame interval. WindowClosed is not caught here, so it ends the loop.
X11ScreenCapture::Outcome X11ScreenCapture::takePicture(SourceGrabber& grabber, PointerPainter& pointer,
                                                        video::Frame& frame) {
    // A stop request waits for the picture in hand; it takes effect at the next sleep.
    boost::this_thread::disable_interruption whileTakingPicture;
    GrabbedPicture picture;
    try {
        if (!grabber.grab(picture)) {
            TLV_LOG_ERROR("screen/window capturing failed");
            throw CaptureFailed();
        }
    } catch (const WindowInvisible&) {
        // With no previous size, the first picture after the pause is not mistaken for a resize
        // and is delivered.
        lastWidth_ = lastHeight_ = -1;
        return Outcome::Paused;
    } catch (const WindowResized&) {
        // As for a resize seen between pictures: no picture now, the new size after the pause.
        lastWidth_ = lastHeight_ = -1;
        return Outcome::Paused;
    }
    // If 800x600 is followed by 1024x768, the first picture of the new size is skipped. Its size
    // is stored all the same, so the next one matches and goes out.
    const bool resized = lastWidth_ != -1 && (picture.width != lastWidth_ || picture.height != lastHeight_);
    lastWidth_ = picture.width;
    lastHeight_ = picture.height;
    if (resized) {
        // The first picture after a resize may still show the old layout: skip it.
        return Outcome::Paused;
    }
    // Clearing the lowest bit makes both sizes even by dropping at most one column and one row:
    // 1367x769 becomes 1366x768.
    const std::int32_t width = picture.width & ~1;
    const std::int32_t height = picture.height & ~1;
    // The frame is reused from picture to picture and set up anew only when its format or size
    // changes.
    if (frame.format != video::Frame::RGB24 || frame.width != width || frame.height != height) {
        frame.reset(video::Frame::RGB24, width, height);
    }
    // Top-down 32-bit rows to bottom-up RGB24 (the negative height turns the rows over).
    libyuv::ARGBToRGB24(picture.pixels, picture.stride, frame.planes[0], frame.strides[0], width, -height);
    // Draws into the converted frame, so it has to follow the conversion, which would overwrite
    // the pointer.
    pointer.paint(frame, picture.screenX, picture.screenY);
    // Microseconds cut to whole milliseconds: 1234567 becomes 1234000. The duration below is the
    // set interval in microseconds, not a measured time.
    frame.timestamp = utils::getTimeMicros() / 1000 * 1000;
    frame.duration = static_cast<std::int64_t>(intervalMs_.load()) * 1000;
    deliver(frame);
    return Outcome::Delivered;
}

// Receivers are called on a copy, without the lock, so onFrame may add or remove receivers without
// a deadlock. The copied pointers also keep each receiver alive during its call.
void X11ScreenCapture::deliver(const video::Frame& frame) {
    std::set<std::shared_ptr<FrameReceiver>> receivers;
    {
        std::lock_guard<std::mutex> guard(receiversLock_);
        receivers = receivers_;
    }
    for (const auto& receiver : receivers) {
        receiver->onFrame(frame);
    }
}

}  // namespace tlv::media
