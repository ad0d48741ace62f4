#include "tlv_sdk/src/common/ratecontrol/BitrateWindow.h"

namespace tlv::media {

BitrateWindow::BitrateWindow(std::int64_t windowMicros) : windowMicros_(windowMicros) {}

void BitrateWindow::add(std::uint32_t bytes, std::int64_t timeMicros) {
    dropOlderThanWindow(timeMicros);
    entries_.push_back({bytes, timeMicros});
    totalBytes_ += bytes;
}

std::uint64_t BitrateWindow::rate(std::int64_t nowMicros) {
    dropOlderThanWindow(nowMicros);
    if (entries_.empty()) {
        return 0;
    }
    const double windowSeconds = static_cast<double>(windowMicros_) / 1000000.0;
    return static_cast<std::uint64_t>(static_cast<double>(totalBytes_) * 8.0 / windowSeconds + 0.5);
}

void BitrateWindow::clear() {
    entries_.clear();
    totalBytes_ = 0;
}

void BitrateWindow::dropOlderThanWindow(std::int64_t nowMicros) {
    while (!entries_.empty() && entries_.front().timeMicros < nowMicros - windowMicros_) {
        totalBytes_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

}  // namespace tlv::media
