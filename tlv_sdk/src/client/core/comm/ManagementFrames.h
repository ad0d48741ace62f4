#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tlv_sdk/proto/signaling.pb.h"

namespace tlv::comm {

// Largest encoded message the management link carries.
constexpr std::size_t kMaxManagementMessageSize = 4096;
// Largest application text one message may carry; the rest of the limit is kept for
// the envelope and the other fields.
constexpr std::size_t kMaxMessageDataSize = kMaxManagementMessageSize - 50;

// Throws PluginException (1002) when `data` is longer than kMaxMessageDataSize bytes.
void checkMessageDataSize(const std::string& data);

// The bytes of one outgoing message. Throws std::logic_error "Too large management
// packet" (after logging it) when they would exceed kMaxManagementMessageSize.
std::string encodeClientMessage(const ClientMessage& message);

// Parses one received frame. Fails unless the whole frame is one message in which the
// envelope and every present sub-message have all their required fields.
bool parseServerMessage(const std::uint8_t* data, std::size_t size, ServerMessage& message);

}  // namespace tlv::comm
