#pragma once

#include "tlv_sdk/src/common/netio/NativeSocket.h"

namespace tlv::netio {

// Turns Nagle's algorithm off; logs and carries on when that fails (also for an invalid socket).
void setTcpNoDelay(NativeSocket socket);

}  // namespace tlv::netio
