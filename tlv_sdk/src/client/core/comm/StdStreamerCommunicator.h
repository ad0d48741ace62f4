#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "tlv_sdk/src/client/core/comm/IClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::comm {

enum class CommunicatorState : int { Idle = 0, Connected = 1, Lost = 2 };

// Signs in to the streamer over a management stream, sends this client's events and hands
// the streamer's events to the listener on the scope's task processor.
class StdStreamerCommunicator : public StreamerCommunicator,
                                public std::enable_shared_from_this<StdStreamerCommunicator> {
public:
    using StreamFactory = std::function<std::shared_ptr<IClientManagementStream>()>;

    // Without a stream factory each connect makes a ClientManagementStream.
    explicit StdStreamerCommunicator(std::shared_ptr<utils::TaskProcessor> taskProcessor,
                                     StreamFactory streamFactory = {});
    ~StdStreamerCommunicator() override;

    AuthResult connect(const logic::ConnectionDescription& description, const logic::StreamerEndpoint& endpoint) override;
    void disconnect() override;
    void sendMediaState(bool audio, bool video, bool screen) override;
    void sendMediaEvent(MediaEventInfo event) override;
    void sendMessage(std::optional<std::int64_t> recipient, const std::string& data) override;
    void announceEndpoint(const boost::asio::ip::udp::endpoint& endpoint, int link) override;
    void setEventListener(std::shared_ptr<StreamerEventListener> listener) override;
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) override;

    CommunicatorState state() const { return state_; }

private:
    // Runs `work` on the task processor while this object lives; a throw ends the session.
    void post(std::function<void(StdStreamerCommunicator&)> work);
    static void post(utils::TaskProcessor& processor, std::weak_ptr<StdStreamerCommunicator> self,
                     std::function<void(StdStreamerCommunicator&)> work);
    void onServerMessage(const ServerMessage& message);
    void dispatchUserEvent(const UserEvent& event);
    void enableP2P(const UserEvent& event);
    void onStreamClosed();
    void reportError(int code, const std::string& message);
    // Sends on the caller's thread, unless the session is lost.
    void sendUnlessLost(const ClientMessage& message);

    std::atomic<CommunicatorState> state_{CommunicatorState::Idle};
    StreamFactory streamFactory_;
    std::int64_t ownUserId_ = -1;
    std::array<std::uint32_t, 4> ownSsrcs_{};
    std::string scopeId_;
    std::shared_ptr<IClientManagementStream> stream_;
    std::shared_ptr<StreamerEventListener> listener_;
    std::shared_ptr<utils::TaskProcessor> taskProcessor_;
    std::shared_ptr<const netio::TlsIdentity> tlsIdentity_;
};

}  // namespace tlv::comm
