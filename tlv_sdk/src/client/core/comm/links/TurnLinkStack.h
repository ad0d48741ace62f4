#pragma once

#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"

namespace tlv::comm {

// Wires a TURN element onto its socket. The socket's errors fail the TURN link: an unresolvable
// server or a refused connection must not leave the link waiting for ever.
template <typename Socket>
void stackTurnOnSocket(Socket& socket, TurnLinkElement& turn) {
    socket.setConnectedCallback([&turn] { turn.onSocketConnected(); });
    socket.setPacketCallback([&turn](const std::uint8_t* bytes, unsigned length) { turn.onSocketPacket(bytes, length); });
    socket.setErrorCallback([&turn](int value) { turn.onSocketError(value); });
    turn.setSendCallback([&socket](netio::NetworkPacket packet) { socket.send(packet); });
    if constexpr (SendsBatches<Socket>::value)
        turn.setSendBatchCallback([&socket](PacketBatch& packets) { socket.send(packets); });
}

}  // namespace tlv::comm
