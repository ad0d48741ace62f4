#pragma once

#include "tests/tlv_sdk/support/PacketLoss.h"
#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/transport/TransportTypeListeners.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tlv::test {

// One of two media transports joined in memory: what one sends, the other's packet handler
// receives on that transport's own thread, unless lost on the way (an injected share of the
// packets) or later (an injected delay). Each end keeps what it sent and counts key
// renegotiations; its type is whatever the test sets, heard by its listeners on its thread.
// The peer-to-peer calls only set the type.
class LoopTransport : public comm::MediaTransport, public std::enable_shared_from_this<LoopTransport> {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Both ends start as UDP relays.
    static std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> createPair();
    ~LoopTransport() override;

    void sendPacket(const std::uint8_t* data, int length) override;
    // The listener hears the current type.
    void connect(const comm::MediaEndpointDescription& server, const logic::TransportSettings& settings,
                 TransportTypeListener listener) override;
    // Ends the thread; nothing is delivered to this end afterwards.
    void stop() override;
    // The type becomes UDP_P2P, and UDP_RELAY again.
    void startP2p(const comm::MediaEndpointDescription& peer) override;
    void stopP2p() override;
    void renegotiateKeys() override;
    void setMediaPacketHandler(MediaPacketHandler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void setServerReflexiveHandler(ServerReflexiveHandler handler) override;
    void addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) override;
    void getTransportType(TransportTypeListener handler) override;
    void getMaxPacketSize(MaxPacketSizeHandler handler) override;

    // Tells the listeners on this end's thread, also when it is the current type: a real
    // transport may report a type again.
    void setType(MediaTransportType type);
    // That share of the packets this end sends never arrives; which ones follows the seed.
    void setLoss(double share, std::uint32_t seed = 1);
    // Packets this end sends arrive this much later.
    void setDelay(std::chrono::milliseconds delay);
    // Hands `packet` to this end's packet handler as if it came from the network.
    void deliver(Bytes packet);
    // Returns once everything posted to this end's thread so far has run.
    void sync();

    std::vector<Bytes> sent() const;
    // Waits until what this end sent satisfies `done`; false only after a generous limit.
    bool waitForSent(const std::function<bool(const std::vector<Bytes>&)>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    int renegotiations() const;
    // Packets this end sent that the injected loss dropped.
    int lost() const { return loss_.lost(); }

private:
    LoopTransport();
    void post(std::function<void(LoopTransport&)> work);

    mutable std::mutex mutex_;
    mutable std::condition_variable sentChanged_;
    std::weak_ptr<LoopTransport> peer_;
    std::vector<Bytes> sent_;
    int renegotiations_ = 0;
    PacketLoss loss_;
    std::chrono::milliseconds delay_{0};
    // On this end's thread only:
    MediaTransportType type_ = MEDIA_TRANSPORT_TYPE_UDP_RELAY;
    MediaPacketHandler packetHandler_;
    comm::TransportTypeListeners listeners_;
    utils::TaskProcessor worker_;  // last: its thread ends before the state it uses goes
};

}  // namespace tlv::test
