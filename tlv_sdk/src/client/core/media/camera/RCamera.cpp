/*
 * Runs one camera stream according to three things: the remembered device and mode, the on/off
 * switch and the number of users. lock_ serialises the control methods and stays held while a
 * start waits for its first picture; the private helpers they call expect it to be held. Pictures
 * arrive on the stream's thread through onPicture, which never takes lock_, so waiting for that
 * thread under lock_ cannot deadlock. For the same reason a receiver must not call a control
 * method that takes lock_ from onFrame.
 */
#include "tlv_sdk/src/client/core/media/camera/RCamera.h"

#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <vector>

namespace tlv::media {
namespace {

[[noreturn]] void fail(const std::string& message) {
    TLV_LOG_ERROR(message);
    throw MediaException(message, error_code::kNoCamera);
}

// For example 1'234'567 becomes 1'235'000.
std::int64_t roundedToMillisecond(std::int64_t micros) { return (micros + 500) / 1000 * 1000; }

}  // namespace

RCamera::RCamera(std::shared_ptr<CaptureDriver> driver, CameraTimings timings)
    : driver_(std::move(driver)), timings_(timings) {}

RCamera::~RCamera() {
    std::lock_guard<std::mutex> guard(lock_);
    // The stream's handler holds a plain pointer to this object, so the stream must be stopped
    // before the members go.
    tearDown();
}

void RCamera::addErrorHandler(std::shared_ptr<CameraErrorHandler>) {}

void RCamera::removeErrorHandler(std::shared_ptr<CameraErrorHandler>) {}

void RCamera::injectFrame(void*) {}

void RCamera::init(const std::string& deviceId, int width, int height, int frameRate) {
    std::lock_guard<std::mutex> guard(lock_);
    build(deviceId, width, height, frameRate);
    // Closing keeps deviceId_ and the requested mode, from which startLocked opens the device
    // again.
    closeWhenUnused();
}

void RCamera::reconfigure(int width, int height, int frameRate) {
    std::lock_guard<std::mutex> guard(lock_);
    if (deviceId_.empty()) {
        return;
    }
    // Copies are needed: build takes the id by reference while tearDown clears deviceId_, and it
    // overwrites the requested mode before opening can fail.
    const std::string deviceId = deviceId_;
    const int previousWidth = width_;
    const int previousHeight = height_;
    const int previousFrameRate = frameRate_;
    try {
        build(deviceId, width, height, frameRate);
    } catch (const MediaException&) {
        TLV_LOG_ERROR("camera reconfiguration failed: using previous settings");
        // A rejected frame rate fails before build changes anything; without clearing deviceId_
        // here, the next build would see equal settings and return early.
        tearDown();
        build(deviceId, previousWidth, previousHeight, previousFrameRate);
    }
    switchOn();
}

void RCamera::start() {
    std::lock_guard<std::mutex> guard(lock_);
    switchOn();
}

void RCamera::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared even when nothing is capturing, so that a later acquire does not start the camera.
    // With users left the device stays open.
    switchedOn_ = false;
    stopLocked();
}

bool RCamera::isCapturing() {
    std::lock_guard<std::mutex> guard(lock_);
    return capturing_;
}

void RCamera::setDevice(const std::string& deviceId) {
    std::lock_guard<std::mutex> guard(lock_);
    // The same device is skipped only while it captures; otherwise it still has to be switched on.
    if (capturing_ && deviceId == deviceId_) {
        return;
    }
    build(deviceId, width_, height_, frameRate_);
    switchOn();
}

void RCamera::acquire() {
    std::lock_guard<std::mutex> guard(lock_);
    // A user of a camera that is switched off is counted as well, so that a later start finds it
    // and captures at once.
    ++users_;
    if (!switchedOn_) {
        return;
    }
    try {
        startLocked();
    } catch (const MediaException&) {
        --users_;
        // Closes the device startLocked may have opened, unless other users remain.
        closeWhenUnused();
        throw;
    }
}

void RCamera::release() {
    std::lock_guard<std::mutex> guard(lock_);
    // A release without an acquire is ignored and cannot make the count negative.
    if (users_ > 0) {
        --users_;
    }
    closeWhenUnused();
}

void RCamera::addFrameReceiver(std::shared_ptr<FrameReceiver> receiver) {
    // A lock of its own lets receivers come and go while lock_ is held by a start waiting for its
    // picture.
    std::lock_guard<std::mutex> guard(receiversLock_);
    receivers_.insert(std::move(receiver));
}

void RCamera::removeFrameReceiver(std::shared_ptr<FrameReceiver> receiver) {
    std::lock_guard<std::mutex> guard(receiversLock_);
    receivers_.erase(receiver);
}

void RCamera::build(const std::string& deviceId, int width, int height, int frameRate) {
    // The frame interval divides by the rate.
    if (frameRate <= 0) {
        fail("invalid frame rate: " + std::to_string(frameRate));
    }
    // Equal settings leave a running capture undisturbed; a device closed for lack of users is
    // opened by startLocked.
    if (deviceId == deviceId_ && width == width_ && height == height_ && frameRate == frameRate_) {
        return;
    }
    tearDown();
    width_ = width;
    height_ = height;
    frameRate_ = frameRate;
    open(deviceId);
    // Set only after open succeeded, so after a failure startLocked finds no device to open and
    // fails.
    deviceId_ = deviceId;
}

void RCamera::open(const std::string& deviceId) {
    // A half-built device is closed again, so that start never runs it.
    stream_ = driver_->open(deviceId);
    if (!stream_) {
        TLV_LOG_ERROR("no device found that matches " << deviceId);
        fail("setting source filter failed");
    }
    const auto capabilities = stream_->capabilities();
    if (capabilities.empty()) {
        TLV_LOG_ERROR("no device capabilies found");
    }
    const auto apply = [this](const CaptureCapability& candidate) { return stream_->apply(candidate); };
    const auto mode = selectCaptureMode(capabilities, CaptureMode{width_, height_, frameRate_}, apply);
    // onPicture divides by the settled rate, so a rate of 0 must not get through.
    if (!mode || mode->frameRate <= 0) {
        stream_.reset();
        fail("setting video caps failed");
    }
    TLV_LOG_NOTE("video caps set: " << mode->width << "x" << mode->height << "@" << mode->frameRate);
    // Kept apart from the requested mode: pictures are measured against the settled size, while
    // build compares requests and open selects again from the requested one.
    settled_ = *mode;
    rateFilter_ = std::make_unique<FrameRateFilter>(mode->frameRate);
}

void RCamera::close() {
    // Comes first because the handler uses rateFilter_ until the stream has stopped.
    stopLocked();
    stream_.reset();
    rateFilter_.reset();
}

void RCamera::closeWhenUnused() {
    if (users_ == 0) {
        close();
    }
}

void RCamera::tearDown() {
    close();
    deviceId_.clear();
}

void RCamera::switchOn() {
    // Stays set when the start below fails, so the next acquire tries again.
    switchedOn_ = true;
    if (users_ > 0) {
        startLocked();
    } else {
        closeWhenUnused();
    }
}

void RCamera::startLocked() {
    if (capturing_) {
        return;
    }
    if (!stream_ && !deviceId_.empty()) {
        open(deviceId_);
    }
    if (!stream_) {
        fail("starting video capture failed");
    }
    // Reset before the stream starts, since the first picture can arrive before start returns.
    firstPictureSeen_ = false;
    {
        std::lock_guard<std::mutex> guard(firstPictureLock_);
        firstPictureArrived_ = false;
        firstPictureInvalid_ = false;
    }
    try {
        stream_->start([this](const std::uint8_t* data, std::size_t length, std::int64_t capturedAt) {
            onPicture(data, length, capturedAt);
        });
    } catch (const MediaException& error) {
        TLV_LOG_ERROR("starting video capture failed: " << error.what());
        throw MediaException("starting video capture failed", error_code::kNoCamera);
    }
    std::unique_lock<std::mutex> firstPicture(firstPictureLock_);
    // The predicate also covers a picture that arrived before the wait began.
    const bool arrived =
        firstPictureSignal_.wait_for(firstPicture, timings_.firstFrameTimeout, [this] { return firstPictureArrived_; });
    const bool invalid = firstPictureInvalid_;
    // Unlocked before the stream is stopped: stop waits for the handler, and a late first picture
    // may be waiting for this lock in noteFirstPicture.
    firstPicture.unlock();
    // capturing_ is not set yet, so stopLocked would pass this stream over; it is stopped right
    // here.
    if (!arrived || invalid) {
        // A stream left running would hold the device.
        stream_->stop();
        throw MediaException(arrived ? "invalid frame" : "camera timeout", error_code::kNoCamera);
    }
    capturing_ = true;
}

void RCamera::stopLocked() {
    if (!capturing_) {
        return;
    }
    try {
        stream_->stop();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("stopping video capture failed: " << error.what());
    }
    capturing_ = false;
}

// Finds the row length from the buffer size: at 642x480, 924'480 bytes mean packed rows of 1926
// and 925'440 mean padded rows of 1928. 0 means neither fits.
std::int32_t RCamera::strideOf(std::size_t length) const {
    const std::int32_t packed = 3 * settled_.width;
    const std::int32_t padded = (packed + 3) & ~3;
    for (const std::int32_t stride : {packed, padded}) {
        if (length == static_cast<std::size_t>(stride) * static_cast<std::size_t>(settled_.height)) {
            return stride;
        }
    }
    return 0;
}

void RCamera::onPicture(const std::uint8_t* data, std::size_t length, std::int64_t capturedAt) {
    const std::int64_t timestamp = roundedToMillisecond(capturedAt);
    const std::int32_t stride = data != nullptr ? strideOf(length) : 0;
    if (data != nullptr && stride == 0) {
        TLV_LOG_ERROR("width and height doesn't match length of buffer: " << length);
    }
    // Only the first picture after a start is reported, before the rate filter can drop it. If it
    // is null or of the wrong size the start fails; later ones like it are just skipped.
    if (!firstPictureSeen_.exchange(true)) {
        noteFirstPicture(stride != 0);
    }
    if (stride == 0 || rateFilter_->shouldDrop(timestamp)) {
        return;
    }
    // Copied so that onFrame runs without the lock and receivers may be added or removed
    // meanwhile. One removed during delivery can still get this frame; the shared_ptr keeps it
    // alive.
    std::vector<std::shared_ptr<FrameReceiver>> receivers;
    {
        std::lock_guard<std::mutex> guard(receiversLock_);
        receivers.assign(receivers_.begin(), receivers_.end());
    }
    std::uint8_t* const planes[4] = {const_cast<std::uint8_t*>(data), nullptr, nullptr, nullptr};
    const std::int32_t strides[4] = {stride, 0, 0, 0};
    // The last argument is the frame's duration in microseconds, 33'333 at 30 fps.
    const video::Frame frame(video::Frame::RGB24, planes, strides, settled_.width, settled_.height,
                             stride * settled_.height, timestamp, 1'000'000 / settled_.frameRate);
    for (const auto& receiver : receivers) {
        receiver->onFrame(frame);
    }
}

void RCamera::noteFirstPicture(bool valid) {
    // Both flags change under one lock, so the waiting start never sees an arrival without its
    // verdict.
    std::lock_guard<std::mutex> guard(firstPictureLock_);
    firstPictureInvalid_ = !valid;
    firstPictureArrived_ = true;
    firstPictureSignal_.notify_all();
}

}  // namespace tlv::media
