#include "tlv_sdk/voice/devices/RunQueueWait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tlv::voice {

RunQueueWait::~RunQueueWait() {
    if (file_ != -1) {
        ::close(file_);
    }
}

std::chrono::nanoseconds RunQueueWait::total() {
    if (!opened_) {
        // The link names the calling thread when opened; the file stays that thread's.
        file_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        opened_ = true;
    }
    if (file_ == -1) {
        return {};
    }
    // "time on the processor, time waiting to run, time slices", in ns.
    char text[96] = {};
    const ssize_t length = ::pread(file_, text, sizeof text - 1, 0);
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (length <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2) {
        return {};
    }
    return std::chrono::nanoseconds(static_cast<long long>(waiting));
}

}  // namespace tlv::voice
