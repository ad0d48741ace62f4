#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::netio {

// Builds a link's STUN Binding requests and recognises the answers to them.
class IceConnectivityCheckerBase {
public:
    // True when the packet is a success response to one of this checker's requests.
    virtual bool handleStunPacket(const std::uint8_t* bytes, std::size_t length) = 0;
    // Builds a new request (new transaction) into `request`; empty when it cannot be built.
    // The new request replaces the previous one, which is no longer awaited.
    virtual void createCheck(std::vector<std::uint8_t>& request) = 0;
    virtual ~IceConnectivityCheckerBase() = default;
};

}  // namespace tlv::netio
