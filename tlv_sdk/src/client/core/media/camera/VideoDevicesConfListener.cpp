/*
 * Watches one directory through inotify and calls back when an entry whose name starts with
 * "video" changes. The constructor opens the descriptors and starts the thread last, so a failed
 * step leaves no thread and the destructor just closes what was opened. The thread sleeps in poll
 * on two descriptors: the inotify one, and an eventfd that the destructor writes to end the loop.
 */
#include "tlv_sdk/src/client/core/media/camera/VideoDevicesConfListener.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tlv::media {
namespace {

// IN_ATTRIB is included because a permission change can make an existing node openable.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

bool isVideoNode(const char* name) { return std::strncmp(name, "video", 5) == 0; }

void logFailure(const char* call) { TLV_LOG_ERROR(call << " failed: " << utils::getSystemErrorText(errno)); }

}  // namespace

VideoDevicesConfListener::VideoDevicesConfListener(const std::string& directory, std::function<void()> callback)
    : callback_(std::move(callback)) {
    // Non-blocking because readEvents reads until nothing is left; a blocking read would hang
    // there and never notice stopEvent_.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        logFailure("inotify_init1");
        return;
    }
    if (inotify_add_watch(inotify_, directory.c_str(), kWatchedEvents) < 0) {
        logFailure("inotify_add_watch");
        return;
    }
    stopEvent_ = eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0) {
        logFailure("eventfd");
        return;
    }
    thread_ = std::thread([this] { run(); });
}

VideoDevicesConfListener::~VideoDevicesConfListener() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (write(stopEvent_, &one, sizeof one) != sizeof one) {
            logFailure("write");
        }
        // The thread polls both descriptors, so they are closed only after it has ended.
        thread_.join();
    }
    for (const int descriptor : {inotify_, stopEvent_}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

void VideoDevicesConfListener::run() {
    utils::nameCurrentThread("camera watch");
    TLV_LOG_NOTE("Starting video device notification listening");
    std::array<pollfd, 2> watched{{{inotify_, POLLIN, 0}, {stopEvent_, POLLIN, 0}}};
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            logFailure("poll");
            return;
        }
        // Checked before the inotify descriptor, so a pending change is dropped once the stop is
        // seen.
        if (watched[1].revents != 0) {
            return;
        }
        // readEvents drains the queue, so a burst of events gives one callback.
        if (watched[0].revents != 0 && readEvents()) {
            callback_();
        }
    }
}

bool VideoDevicesConfListener::readEvents() {
    alignas(inotify_event) char buffer[4096];
    bool videoNodeChanged = false;
    for (;;) {
        const ssize_t length = read(inotify_, buffer, sizeof buffer);
        if (length <= 0) {
            return videoNodeChanged;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events about the directory itself carry no name and have len 0.
            if (event->len > 0 && isVideoNode(event->name)) {
                videoNodeChanged = true;
            }
            // Records vary in size: len counts the name with its padding.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace tlv::media
