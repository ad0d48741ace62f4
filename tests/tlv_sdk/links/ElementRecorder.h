#pragma once

#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

#include <cstring>
#include <string>
#include <vector>

namespace tlv::test {

// Records what a link element reports upwards.
struct ElementRecorder {
    int connected = 0;
    std::vector<int> errors;
    std::vector<std::string> packets;

    void attach(comm::NetworkingElement& element) {
        element.setConnectedCallback([this] { ++connected; });
        element.setErrorCallback([this](int value) { errors.push_back(value); });
        element.setPacketCallback([this](const std::uint8_t* bytes, unsigned length) {
            packets.emplace_back(reinterpret_cast<const char*>(bytes), length);
        });
    }
};

// A pool packet carrying the text; empty when the pool has no room.
inline netio::NetworkPacket textPacket(netio::PacketPool& pool, const std::string& text) {
    netio::NetworkPacket packet;
    if (pool.allocate(static_cast<std::uint16_t>(text.size()), packet))
        std::memcpy(packet.data, text.data(), text.size());
    return packet;
}

}  // namespace tlv::test
