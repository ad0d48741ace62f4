/*
 * Stands in for the streamer's communicator so that a test can look at the media events sent to
 * it. sendMediaEvent stores each one, events() hands out a copy of them and clear() starts afresh.
 */
#pragma once

#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"

#include <mutex>
#include <vector>

namespace tlv::test {

// The streamer's end of a channel's media events; nothing else of it is used.
class MediaEventRecorder : public comm::StreamerCommunicator {
public:
    // Reports a default result without connecting to anything.
    comm::AuthResult connect(const logic::ConnectionDescription&, const logic::StreamerEndpoint&) override { return {}; }
    void disconnect() override {}
    void sendMediaState(bool, bool, bool) override {}
    void sendMediaEvent(comm::MediaEventInfo event) override;
    void sendMessage(std::optional<std::int64_t>, const std::string&) override {}
    void announceEndpoint(const boost::asio::ip::udp::endpoint&, int) override {}
    void setEventListener(std::shared_ptr<comm::StreamerEventListener>) override {}
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity>) override {}

    std::vector<comm::MediaEventInfo> events() const;
    void clear();

private:
    // Mutable because events() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<comm::MediaEventInfo> events_;
};

}  // namespace tlv::test
