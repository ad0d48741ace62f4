/*
 * Keeps a short summary of each frame a test receives and reads the marks drawn into synthetic
 * pictures, so that order, timing and content can be checked without holding on to pixels. Frames
 * enter through onFrame, which decodes counter and bar and appends the result, while test threads
 * wait for, copy or clear the list. One mutex guards that list, and the condition variable wakes
 * waiters after an append. The pixel readers are free functions without shared state.
 */
#include "tests/tlv_sdk/media/camera/FrameCollector.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <algorithm>

namespace tlv::test {
namespace {

// The 32 code blocks, most significant first: `isWhite` looks at the middle column of each
// (as drawn) in the middle of the code rows, where scaling and coding blur a block least.
template <class IsWhite>
std::uint32_t readCode(IsWhite isWhite) {
    std::uint32_t counter = 0;
    for (int bit = 0; bit < 32; ++bit) {
        counter = (counter << 1) | (isWhite(bit * media::kSyntheticCodeBlock + media::kSyntheticCodeBlock / 2) ? 1U : 0U);
    }
    return counter;
}

}  // namespace

void FrameCollector::onFrame(const media::video::Frame& frame) {
    // The pixels are read before the lock is taken, so decoding does not hold up a test that
    // copies the list.
    SeenFrame seen{frame.format,    frame.width,    frame.height, frame.strides[0],
                   frame.timestamp, frame.duration, readSyntheticCounter(frame), readSyntheticBarLeft(frame)};
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(seen);
    arrived_.notify_all();
}

bool FrameCollector::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // The count includes frames kept since the last clear(), so frames that came before the wait
    // satisfy it too.
    return arrived_.wait_for(guard, timeout, [&] { return frames_.size() >= count; });
}

std::vector<SeenFrame> FrameCollector::frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
}

void FrameCollector::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.clear();
}

std::uint32_t readSyntheticCounter(const media::video::Frame& frame) {
    // The top row is the last one in memory.
    const std::uint8_t* row = frame.planes[0] + (frame.height - 1 - media::kSyntheticCodeRows / 2) * frame.strides[0];
    return readCode([row](int x) { return row[3 * x] > 0xc0; });
}

std::uint32_t readSyntheticCounterInLuma(const std::uint8_t* luma, int stride, int width, int height,
                                         int capturedWidth, int capturedHeight) {
    // The row number is scaled first and multiplied by the stride last, so the offset falls on the
    // start of a row.
    const std::uint8_t* row = luma + media::kSyntheticCodeRows / 2 * height / capturedHeight * stride;
    return readCode([=](int x) { return row[x * width / capturedWidth] > 0x80; });
}

bool advancing(const std::vector<std::uint32_t>& counters) {
    // Repeats are allowed but a standstill is not: {5, 5, 6} passes, {5, 5, 5} and {5, 7, 6} do
    // not.
    return counters.size() >= 2 && std::is_sorted(counters.begin(), counters.end()) && counters.back() > counters.front();
}

int readSyntheticBarLeft(const media::video::Frame& frame) {
    const std::uint8_t* row = frame.planes[0] + (frame.height / 2) * frame.strides[0];
    for (int x = 0; x < frame.width; ++x) {
        if (row[3 * x] > 0xc0) {
            return x;
        }
    }
    return -1;
}

}  // namespace tlv::test
