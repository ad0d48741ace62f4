#pragma once

#include <boost/asio/ip/udp.hpp>

#include "tlv_sdk/proto/signaling.pb.h"

namespace tlv::comm {

// The UDP endpoint an ICE-lite candidate names. Throws CommunicationException (2007)
// when the address is not an IP address literal or the port is outside 0..65535.
boost::asio::ip::udp::endpoint candidateEndpoint(const IceLiteCandidate& candidate);

}  // namespace tlv::comm
