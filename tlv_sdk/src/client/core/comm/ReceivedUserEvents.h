#pragma once

#include <array>

#include "tlv_sdk/proto/signaling.pb.h"
#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/logic/records/UserEvent.h"

namespace tlv::comm {

// The user record of a USER_CONNECTION or USER_MEDIA_STATE event. A media state always
// describes a connected user; the published flags count only for a connected user.
logic::UserEvent userRecordFromProto(const UserEvent& event);

// The peer's descriptions of the first and the second media link from a P2P_MODE event
// that enables P2P. Both links use the address of the first candidate; the second
// takes only its port from the second candidate. Throws CommunicationException (2007)
// when the address is not an IP address literal.
std::array<MediaEndpointDescription, 2> peerEndpointDescriptions(
    const UserEvent& event, const netio::TlsIdentity* identity);

}  // namespace tlv::comm
