#pragma once

#include "tlv_sdk/src/common/mediapath/packet/NetworkPacket.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tlv::comm {

// Packets sent together, oldest first: a socket may hand them to the system in one call.
using PacketBatch = std::vector<netio::NetworkPacket>;

// Whether an element takes a batch whole (send(PacketBatch&)).
template <typename Element, typename = void>
struct SendsBatches : std::false_type {};
template <typename Element>
struct SendsBatches<Element, std::void_t<decltype(std::declval<Element&>().send(std::declval<PacketBatch&>()))>>
    : std::true_type {};

// One layer of a media link (socket, TURN, ICE). The owner wires neighbouring layers
// together through the four callbacks; an element calls a callback only when it is set.
class NetworkingElement {
public:
    enum ErrorTypes : int {
        GeneralFailure = 0,
        // The system reported connection reset or refused on a UDP socket (ICMP port unreachable).
        RemotePortUnreachable = 1,
    };

    using ConnectedCallback = std::function<void()>;
    using SendCallback = std::function<void(netio::NetworkPacket)>;
    using SendBatchCallback = std::function<void(PacketBatch&)>;
    using PacketCallback = std::function<void(const std::uint8_t*, unsigned)>;
    using ErrorCallback = std::function<void(int)>;

    virtual ~NetworkingElement() = default;
    virtual void close() = 0;

    void setConnectedCallback(ConnectedCallback callback) { connected_ = std::move(callback); }
    void setSendCallback(SendCallback callback) { send_ = std::move(callback); }
    // Without one, a batch goes down packet by packet through the send callback.
    void setSendBatchCallback(SendBatchCallback callback) { sendBatch_ = std::move(callback); }
    void setPacketCallback(PacketCallback callback) { packet_ = std::move(callback); }
    void setErrorCallback(ErrorCallback callback) { error_ = std::move(callback); }

protected:
    void notifyConnected() {
        if (connected_)
            connected_();
    }
    // The owner always sets the send callback before the element is used.
    void sendDown(netio::NetworkPacket packet) { send_(packet); }
    // Leaves the batch empty: every packet went down.
    void sendDown(PacketBatch& packets) {
        if (sendBatch_) {
            sendBatch_(packets);
        } else {
            for (const netio::NetworkPacket& packet : packets)
                send_(packet);
        }
        packets.clear();
    }
    void passUp(const std::uint8_t* bytes, unsigned length) {
        if (packet_)
            packet_(bytes, length);
    }
    void reportError(int value) {
        if (error_)
            error_(value);
    }
    void clearErrorCallback() { error_ = nullptr; }

private:
    ConnectedCallback connected_;
    SendCallback send_;
    SendBatchCallback sendBatch_;
    PacketCallback packet_;
    ErrorCallback error_;
};

}  // namespace tlv::comm
