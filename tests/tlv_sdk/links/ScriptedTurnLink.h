/*
 * Wires a TURN element to plain containers instead of a socket: what it sends is copied into
 * `requests`, and a test passes the scripted server's replies back through answer(). Timers come
 * from a manual owner and fire only when a test says so, while connected and error reports are
 * merely counted or stored.
 */
#pragma once

#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"
#include "tests/tlv_sdk/links/ScriptedTurnServer.h"
#include "tests/tlv_sdk/mediapath/support/ManualLinkOwner.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <vector>

namespace tlv::test {

// A TURN element whose requests are recorded for a scripted server to answer, with its
// refresh timers fired by hand.
struct ScriptedTurnLink {
    using Bytes = ScriptedTurnServer::Bytes;

    ScriptedTurnLink() {
        turn.configure({ScriptedTurnServer::kUser, ScriptedTurnServer::kPassword},
                       boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 5004), {300, 4, 10});
        turn.setSendCallback([this](netio::NetworkPacket packet) {
            // Copied, because the chunk goes back to the pool right after.
            requests.emplace_back(packet.data, packet.data + packet.length);
            pool->release(packet);
        });
        turn.setConnectedCallback([this] { ++connected; });
        turn.setErrorCallback([this](int value) { errors.push_back(value); });
    }
    // Closes the element while `requests` and `errors`, which its callbacks write to, still exist;
    // they are destroyed before it.
    ~ScriptedTurnLink() { turn.close(); }

    void answer(const Bytes& reply) { turn.onSocketPacket(reply.data(), static_cast<unsigned>(reply.size())); }
    // The refresh timer armed now that is not `other`.
    ManualDeadlineTimer* armedTimerOtherThan(const ManualDeadlineTimer* other) const {
        for (ManualDeadlineTimer* timer : owner.timers)
            if (timer != other && timer->armed())
                return timer;
        // Null when no other timer is armed, so callers must check before firing it.
        return nullptr;
    }

    boost::asio::io_context io;
    ManualLinkOwner owner{io};
    std::shared_ptr<netio::PacketPool> pool = std::make_shared<netio::PacketPool>(1792);
    comm::TurnLinkElement turn{owner, pool};
    ScriptedTurnServer server;
    std::vector<Bytes> requests;
    int connected = 0;
    std::vector<int> errors;
};

}  // namespace tlv::test
