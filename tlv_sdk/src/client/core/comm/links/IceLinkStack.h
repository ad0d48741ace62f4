#pragma once

#include "tlv_sdk/src/client/core/comm/links/IceLinkElement.h"

#include <memory>

namespace tlv::comm {

// Puts the ICE element on top of the element below it (a socket or a TURN element): the lower
// element's connection starts the checks, its packets go up through the ICE element, and the
// ICE element's packets go out through it. The ICE element owns the lower element.
template <typename Lower>
void stackIceOnLower(std::shared_ptr<Lower> lower, IceLinkElement& ice) {
    lower->setConnectedCallback([&ice] { ice.start(); });
    lower->setPacketCallback([&ice](const std::uint8_t* bytes, unsigned length) { ice.receive(bytes, length); });
    ice.setSendCallback([element = lower.get()](netio::NetworkPacket packet) { element->send(packet); });
    if constexpr (SendsBatches<Lower>::value)
        ice.setSendBatchCallback([element = lower.get()](PacketBatch& packets) { element->send(packets); });
    ice.setLower(std::move(lower));
}

}  // namespace tlv::comm
