#pragma once

#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"

namespace tlv::comm::test {

// The records behind the wire fixtures of the same names.
AuthRequestContents sampleAuthRequest();
MediaEventInfo sampleMediaViaP2p();
MediaEventInfo sampleAllowedUsers();  // users 7 and 3, audio
MediaEventInfo sampleVideoStats();
MediaEventInfo sampleAudioStats();

}  // namespace tlv::comm::test
