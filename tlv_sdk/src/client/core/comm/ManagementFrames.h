#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tlv_sdk/proto/signaling.pb.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

namespace tlv::comm {

// Bytes of each buffer of the management link's packet pool.
constexpr std::uint32_t kManagementPacketSize = 4096;
// Largest encoded message the management link sends: what a pool buffer holds behind its headroom.
constexpr std::size_t kMaxManagementMessageSize = kManagementPacketSize - netio::PacketPool::kHeadroom;
// Largest application text one message may carry: its length plus 50 bytes for the envelope
// and the other fields must stay within a pool buffer.
constexpr std::size_t kMaxMessageDataSize = kManagementPacketSize - 50;

// Throws PluginException (1002) when `data` is longer than kMaxMessageDataSize bytes.
void checkMessageDataSize(const std::string& data);

// Throws CommunicationException "Too large management packet" (2007), after logging it, when
// an encoded message of `size` bytes would exceed kMaxManagementMessageSize.
void checkClientMessageSize(std::size_t size);

// The bytes of one outgoing message; checked with checkClientMessageSize.
std::string encodeClientMessage(const ClientMessage& message);

// Parses one received frame. Fails unless the whole frame is one message in which the
// envelope and every present sub-message have all their required fields.
bool parseServerMessage(const std::uint8_t* data, std::size_t size, ServerMessage& message);

}  // namespace tlv::comm
