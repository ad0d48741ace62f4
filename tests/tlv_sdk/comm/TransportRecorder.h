#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tlv::test {

// What a media transport reported on its own thread; the test thread waits on it.
class TransportRecorder : public std::enable_shared_from_this<TransportRecorder> {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Record {
        std::vector<MediaTransportType> types;
        std::vector<int> errors;
        std::vector<Bytes> received;
        std::vector<boost::asio::ip::udp::endpoint> reflexive;
    };

    // Installs the recording handlers and the listener (held weakly by the transport).
    void attach(comm::MediaTransport& transport);
    // The listener to give connect.
    comm::MediaTransport::TransportTypeListener typeListener();

    // Waits until `done` holds for what was recorded; false only after a generous limit.
    bool waitFor(const std::function<bool(const Record&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The last type reported is `type`.
    bool waitForType(MediaTransportType type);
    Record snapshot();
    void clearReceived();

private:
    void record(const std::function<void(Record&)>& change);

    std::mutex mutex_;
    std::condition_variable changed_;
    Record record_;
};

}  // namespace tlv::test
