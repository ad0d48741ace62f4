/*
 * Captures from one video node through buffers shared with the kernel and hands converted pictures
 * to a handler. The calls build on each other: capabilities fills the table of pixel formats,
 * apply looks a mode up there and sets up the device and the converter, and start maps the buffers
 * and launches the thread. That thread sleeps until a picture or the stop event is ready, converts
 * the picture, calls the handler and gives the buffer back. The buffers and the stop event carry
 * no lock: they are set up before the thread starts and taken down after it is joined.
 */
#include "tlv_sdk/src/client/core/media/camera/V4l2Stream.h"

#include "tlv_sdk/src/client/core/media/camera/CapabilitySelection.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace tlv::media {
namespace {

// A request: the driver may grant another number, so start goes by the count it gets back.
constexpr std::uint32_t kBufferCount = 4;
// Frame intervals are reckoned in units of 100 ns, so a second has 10,000,000 and a 30 fps frame
// takes 333,333.
constexpr long long kHundredNanosPerSecond = 10'000'000;
constexpr long long kThirtyFpsInterval = 333'333;
// Sizes offered from a device that takes any size within a range.
constexpr std::array<std::pair<int, int>, 5> kCommonSizes{
    {{320, 240}, {640, 480}, {800, 600}, {1280, 720}, {1920, 1080}}};

// An interval of 1/25 s gives 400,000. The numerator is widened before multiplying, as the product
// may not fit 32 bits; a zero denominator counts as 30 fps.
long long toHundredNanos(const v4l2_fract& interval) {
    return interval.denominator == 0 ? kThirtyFpsInterval
                                     : static_cast<long long>(interval.numerator) * kHundredNanosPerSecond /
                                           interval.denominator;
}

// A signal can interrupt a request that would otherwise succeed, so that case is repeated. Any
// other failure is returned with errno set for the caller to judge.
int ioctlRetrying(int descriptor, unsigned long request, void* argument) {
    int result;
    do {
        result = v4l2_ioctl(descriptor, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

[[noreturn]] void failStart(const char* call) {
    const std::string message = std::string(call) + " failed: " + utils::getSystemErrorText(errno);
    TLV_LOG_ERROR(message);
    throw MediaException(message, error_code::kNoCamera);
}

}  // namespace

std::unique_ptr<V4l2Stream> V4l2Stream::open(const std::string& path) {
    const int node = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (node < 0) {
        TLV_LOG_ERROR("opening " << path << " failed: " << utils::getSystemErrorText(errno));
        return nullptr;
    }
    // libyuv converts; libv4l2's own conversions stay off.
    const int descriptor = v4l2_fd_open(node, V4L2_DISABLE_CONVERSION);
    // Until this succeeds the plain descriptor has to be closed here; afterwards it belongs to the
    // stream, whose destructor closes it through libv4l2.
    if (descriptor < 0) {
        TLV_LOG_ERROR("v4l2_fd_open of " << path << " failed: " << utils::getSystemErrorText(errno));
        ::close(node);
        return nullptr;
    }
    return std::unique_ptr<V4l2Stream>(new V4l2Stream(descriptor));
}

V4l2Stream::V4l2Stream(int descriptor) : descriptor_(descriptor) {}

V4l2Stream::~V4l2Stream() {
    // The thread uses the descriptor and the mapped buffers, so it has to end before the
    // descriptor is closed.
    stop();
    v4l2_close(descriptor_);
}

std::vector<CaptureCapability> V4l2Stream::capabilities() {
    std::vector<CaptureCapability> capabilities;
    // A capability's index is a position in this table, so a new call makes the capabilities of an
    // earlier one unfit for apply.
    pixelFormats_.clear();
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends the list by failing the request for the first index past it. Formats the
    // converter cannot read are left out, so apply never meets them.
    for (format.index = 0; ioctlRetrying(descriptor_, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        if (PictureConverter::supports(format.pixelformat)) {
            addCapabilities(format.pixelformat, capabilities);
        }
    }
    return capabilities;
}

void V4l2Stream::addCapabilities(std::uint32_t pixelFormat, std::vector<CaptureCapability>& capabilities) {
    v4l2_frmsizeenum size{};
    size.pixel_format = pixelFormat;
    for (size.index = 0; ioctlRetrying(descriptor_, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            addCapability(pixelFormat, size.discrete.width, size.discrete.height, capabilities);
            continue;
        }
        // A range is described by a single entry, hence the return after it. A common size has to
        // lie on the range's steps: with a minimum height of 120 and a step of 16, 480 does not
        // fit (360 / 16 = 22.5) but 600 does (480 / 16 = 30). A step of 0 counts as 1 to keep the
        // remainder defined.
        const auto& range = size.stepwise;
        for (const auto& common : kCommonSizes) {
            const auto width = static_cast<std::uint32_t>(common.first);
            const auto height = static_cast<std::uint32_t>(common.second);
            if (width >= range.min_width && width <= range.max_width && height >= range.min_height &&
                height <= range.max_height && (width - range.min_width) % std::max(range.step_width, 1U) == 0 &&
                (height - range.min_height) % std::max(range.step_height, 1U) == 0) {
                addCapability(pixelFormat, common.first, common.second, capabilities);
            }
        }
        return;
    }
}

void V4l2Stream::addCapability(std::uint32_t pixelFormat, int width, int height,
                               std::vector<CaptureCapability>& capabilities) {
    // The shortest interval gives the highest rate. With 1/30 s and 1/5 s listed, fastest ends at
    // 333,333 and slowest at 2,000,000.
    long long fastest = std::numeric_limits<long long>::max();
    long long slowest = 0;
    v4l2_frmivalenum interval{};
    interval.pixel_format = pixelFormat;
    interval.width = width;
    interval.height = height;
    for (interval.index = 0; ioctlRetrying(descriptor_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
         ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            fastest = std::min(fastest, toHundredNanos(interval.discrete));
            slowest = std::max(slowest, toHundredNanos(interval.discrete));
        } else {
            // One entry already holds both ends of the range, so there is nothing further to list.
            fastest = toHundredNanos(interval.stepwise.min);
            slowest = toHundredNanos(interval.stepwise.max);
            break;
        }
    }
    if (slowest == 0) {  // no intervals listed
        fastest = slowest = kThirtyFpsInterval;
    }
    // Taken before the push, so that it is the position the format is about to get. A format is
    // stored once per size, which makes the index name the whole mode.
    const int index = static_cast<int>(pixelFormats_.size());
    pixelFormats_.push_back(pixelFormat);
    capabilities.push_back({index, width, height, maxFpsOfInterval(fastest), minFpsOfInterval(slowest)});
}

bool V4l2Stream::apply(const CaptureCapability& capability) {
    if (capability.index < 0 || capability.index >= static_cast<int>(pixelFormats_.size())) {
        return false;
    }
    const std::uint32_t pixelFormat = pixelFormats_[capability.index];
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = capability.width;
    format.fmt.pix.height = capability.height;
    format.fmt.pix.pixelformat = pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // A driver may succeed and yet change the request to the nearest mode it has, so the answer is
    // compared with what was asked. The converter is touched only once they agree.
    if (ioctlRetrying(descriptor_, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != pixelFormat ||
        static_cast<int>(format.fmt.pix.width) != capability.width ||
        static_cast<int>(format.fmt.pix.height) != capability.height) {
        return false;
    }
    // The driver's own row length is passed on, since rows may be padded beyond the width of the
    // picture.
    converter_.setMode(pixelFormat, capability.width, capability.height,
                       static_cast<int>(format.fmt.pix.bytesperline));
    // The rate is a wish; the frame-rate filter keeps to it in any case.
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The time per frame is a fraction of a second: 30 fps becomes 1/30. A rate below 1 is raised
    // to 1 so that the denominator is never 0.
    parameters.parm.capture.timeperframe = {1, static_cast<std::uint32_t>(std::max(capability.maxFps, 1))};
    ioctlRetrying(descriptor_, VIDIOC_S_PARM, &parameters);
    return true;
}

// Buffers are requested, mapped and queued before streaming is switched on, so the driver has
// somewhere to put its first pictures. A step that fails throws a MediaException with kNoCamera,
// and no thread is started.
void V4l2Stream::start(PictureHandler handler) {
    stop();
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (ioctlRetrying(descriptor_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
        failStart("VIDIOC_REQBUFS");
    }
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (ioctlRetrying(descriptor_, VIDIOC_QUERYBUF, &buffer) != 0) {
            releaseBuffers();
            failStart("VIDIOC_QUERYBUF");
        }
        void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_,
                                buffer.m.offset);
        if (start == MAP_FAILED) {
            releaseBuffers();
            failStart("v4l2_mmap");
        }
        // Recorded before it is queued, so that releaseBuffers unmaps it if queueing fails. The
        // position here equals the driver's buffer index, which run relies on.
        buffers_.push_back({start, buffer.length});
        if (ioctlRetrying(descriptor_, VIDIOC_QBUF, &buffer) != 0) {
            releaseBuffers();
            failStart("VIDIOC_QBUF");
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctlRetrying(descriptor_, VIDIOC_STREAMON, &type) != 0) {
        releaseBuffers();
        failStart("VIDIOC_STREAMON");
    }
    // Set as soon as the driver streams, so that a failure of the event below also switches
    // streaming off.
    streaming_ = true;
    stopEvent_ = eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0) {
        releaseBuffers();
        failStart("eventfd");
    }
    thread_ = std::thread([this, handler = std::move(handler)] { run(handler); });
}

// Writes the event to wake the thread from its endless poll, joins it, and only then closes the
// event and the buffers it was using. With nothing started each step is skipped, so start and the
// destructor can call this at any time.
void V4l2Stream::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (write(stopEvent_, &one, sizeof one) != sizeof one) {
            TLV_LOG_ERROR("waking the capture thread failed: " << utils::getSystemErrorText(errno));
        }
        thread_.join();
    }
    if (stopEvent_ >= 0) {
        ::close(stopEvent_);
        stopEvent_ = -1;
    }
    releaseBuffers();
}

// The order matters: streaming ends first so that the driver stops writing, then the mappings go,
// and last a request for 0 buffers frees the driver's memory. While buffers are allocated a driver
// may refuse a new format, so a later apply depends on this.
void V4l2Stream::releaseBuffers() {
    if (streaming_) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ioctlRetrying(descriptor_, VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    for (const auto& buffer : buffers_) {
        v4l2_munmap(buffer.start, buffer.length);
    }
    if (!buffers_.empty()) {
        buffers_.clear();
        v4l2_requestbuffers none{};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        ioctlRetrying(descriptor_, VIDIOC_REQBUFS, &none);
    }
}

// Runs until the stop event or an error it cannot get past. After an error the thread has ended
// but is still joinable, and stop joins it and releases the buffers as usual.
void V4l2Stream::run(const PictureHandler& handler) {
    utils::nameCurrentThread("camera capture");
    std::array<pollfd, 2> watched{{{descriptor_, POLLIN, 0}, {stopEvent_, POLLIN, 0}}};
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            TLV_LOG_ERROR("poll failed: " << utils::getSystemErrorText(errno));
            return;
        }
        // Looked at before the camera, so a stop wins over pictures that are waiting. The event is
        // never read and therefore stays ready.
        if (watched[1].revents != 0) {
            return;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetrying(descriptor_, VIDIOC_DQBUF, &buffer) != 0) {
            // The descriptor does not block, so this means that no filled buffer is ready yet;
            // back to waiting.
            if (errno == EAGAIN) {
                continue;
            }
            // The device went away.
            TLV_LOG_ERROR("VIDIOC_DQBUF failed: " << utils::getSystemErrorText(errno));
            return;
        }
        if (buffer.index >= buffers_.size()) {
            TLV_LOG_ERROR("VIDIOC_DQBUF gave an unknown buffer " << buffer.index);
            return;
        }
        const auto& mapped = buffers_[buffer.index];
        const auto* picture = static_cast<const std::uint8_t*>(mapped.start);
        const bool damaged = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0;
        // A damaged picture, or one the converter refuses, is skipped, but its buffer still goes
        // back below. The size the driver reports is capped at the mapping, so that the converter
        // is not sent past its end.
        if (!damaged && converter_.convert(picture, std::min<std::size_t>(buffer.bytesused, mapped.length))) {
            handler(converter_.data(), converter_.length(), utils::getTimeMicros());
        }
        // Without this the driver would run out of buffers to fill and the pictures would cease.
        // It comes after the handler, so a slow handler leaves the driver fewer buffers meanwhile.
        if (ioctlRetrying(descriptor_, VIDIOC_QBUF, &buffer) != 0) {
            TLV_LOG_ERROR("VIDIOC_QBUF failed: " << utils::getSystemErrorText(errno));
            return;
        }
    }
}

}  // namespace tlv::media
