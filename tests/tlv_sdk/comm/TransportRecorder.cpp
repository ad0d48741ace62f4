#include "tests/tlv_sdk/comm/TransportRecorder.h"

namespace tlv::test {

void TransportRecorder::record(const std::function<void(Record&)>& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(record_);
    }
    changed_.notify_all();
}

comm::MediaTransport::TransportTypeListener TransportRecorder::typeListener() {
    std::weak_ptr<TransportRecorder> self = weak_from_this();
    return [self](MediaTransportType type) {
        if (auto recorder = self.lock())
            recorder->record([type](Record& record) { record.types.push_back(type); });
    };
}

void TransportRecorder::attach(comm::MediaTransport& transport) {
    std::weak_ptr<TransportRecorder> self = weak_from_this();
    transport.setMediaPacketHandler([self](const std::uint8_t* data, int length) {
        if (auto recorder = self.lock())
            recorder->record([&](Record& record) { record.received.emplace_back(data, data + length); });
    });
    transport.setErrorHandler([self](int code) {
        if (auto recorder = self.lock())
            recorder->record([code](Record& record) { record.errors.push_back(code); });
    });
    transport.setServerReflexiveHandler([self](const boost::asio::ip::udp::endpoint& endpoint) {
        if (auto recorder = self.lock())
            recorder->record([&](Record& record) { record.reflexive.push_back(endpoint); });
    });
}

bool TransportRecorder::waitFor(const std::function<bool(const Record&)>& done, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(record_); });
}

bool TransportRecorder::waitForType(MediaTransportType type) {
    return waitFor([type](const Record& record) { return !record.types.empty() && record.types.back() == type; });
}

TransportRecorder::Record TransportRecorder::snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

void TransportRecorder::clearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.received.clear();
}

}  // namespace tlv::test
