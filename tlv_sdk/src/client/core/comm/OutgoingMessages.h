#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "tlv_sdk/proto/signaling.pb.h"
#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"

namespace tlv::comm {

// The events this client sends on the management link, each in its ClientMessage.

// Which media this client publishes now; `ssrcs` are the four the streamer assigned
// (audio, video layer 0, video layer 1, screen).
ClientMessage mediaStateMessage(std::int64_t ownUserId, const std::array<std::uint32_t, 4>& ssrcs,
                                const std::string& scopeId, bool audio, bool video, bool screen);

// An application message to one user of the scope, or to all of them without a recipient.
ClientMessage textMessage(const std::string& scopeId, const std::string& data,
                          std::optional<std::int64_t> recipient);

// The public endpoint of media link 0 (audio) or 1 (video). Throws LogicException (1002)
// for any other link.
ClientMessage p2pCandidateMessage(int link, const boost::asio::ip::address& address,
                                  std::uint16_t port);

ClientMessage keepAliveMessage();

ClientMessage mediaEventMessage(const MediaEventInfo& event);

}  // namespace tlv::comm
