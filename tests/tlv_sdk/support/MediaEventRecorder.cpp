/*
 * Keeps media events in order of arrival under one mutex, so they can be added on one thread while
 * another reads a copy.
 */
#include "tests/tlv_sdk/support/MediaEventRecorder.h"

namespace tlv::test {

void MediaEventRecorder::sendMediaEvent(comm::MediaEventInfo event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<comm::MediaEventInfo> MediaEventRecorder::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void MediaEventRecorder::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

}  // namespace tlv::test
