#pragma once

#include "tlv_sdk/proto/signaling.pb.h"
#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"

namespace tlv::comm {

// Fills `message` (expected empty) from the record. A record whose type is outside
// the event types leaves `type` unset, so the message fails validation at the peer.
void toProto(const MediaEventInfo& info, MediaEvent& message);

// Reads a received event. A missing payload reads as zeros and empty lists; statistics
// are taken only from the push payload of the event's own media type.
MediaEventInfo fromProto(const MediaEvent& message);

}  // namespace tlv::comm
