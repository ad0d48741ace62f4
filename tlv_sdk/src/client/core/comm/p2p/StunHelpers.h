#pragma once

#include <boost/asio/ip/udp.hpp>

#include <stun/stunmessage.h>

#include <optional>

namespace tlv::netio {

// The XOR-MAPPED-ADDRESS of a STUN response; none (with a warning) when it has none.
std::optional<boost::asio::ip::udp::endpoint> findXorMappedAddress(const StunMessage& message);

}  // namespace tlv::netio
