/*
 * Reads the mapped address out of a STUN response and turns the C socket address into an asio
 * endpoint.
 */
#include "tlv_sdk/src/client/core/comm/p2p/StunHelpers.h"

#include "tlv_sdk/src/common/Log.h"

#include <sys/socket.h>

#include <cstring>

namespace tlv::netio {

std::optional<boost::asio::ip::udp::endpoint> findXorMappedAddress(const StunMessage& message) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (stun_message_find_xor_addr(&message, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, &address, &length) !=
        STUN_MESSAGE_RETURN_SUCCESS) {
        TLV_LOG_WARN_LIMITED("Failed to find XOR_MAPPED_ADDRESS attribute in STUN response");
        return std::nullopt;
    }
    boost::asio::ip::udp::endpoint endpoint;
    // The length now holds the size of the address found, 16 bytes for IPv4 or 28 for IPv6, and
    // must fit the endpoint's storage.
    if (length > endpoint.capacity())
        return std::nullopt;
    std::memcpy(endpoint.data(), &address, length);
    endpoint.resize(length);
    return endpoint;
}

}  // namespace tlv::netio
