// SRTP on a media path's packets, shared by the relayed and the peer-to-peer transports: both
// protect and unprotect in place and log a failure the same way.
#pragma once

#include "tlv_sdk/src/common/mediapath/packet/NetworkPacket.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <cstdint>
#include <string>

namespace tlv::comm {

// Protects the packet in place, the tag going behind the payload (up to the end of the buffer,
// not into its headroom). False, after a warning, when it cannot: the caller drops the packet.
bool protectMediaPacket(netio::SrtpSession& session, netio::NetworkPacket& packet, const std::string& logPrefix);

// Unprotects a received packet in place; false, after a warning, when it does not decode.
bool unprotectMediaPacket(netio::SrtpSession& session, std::uint8_t* packet, int& length,
                          const std::string& logPrefix);

}  // namespace tlv::comm
