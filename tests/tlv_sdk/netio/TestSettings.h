#pragma once

#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tlv_sdk/src/common/netio/NetworkTimeouts.h"

#include <chrono>

namespace tlv::netio {

// Only for peers that never answer: short enough to keep those tests fast. Exchanges that
// should succeed keep the default time-outs, which a busy machine cannot run out.
inline const NetworkTimeouts kSilentPeerTimeouts{std::chrono::milliseconds(500), std::chrono::seconds(1), 1};

inline const ProxyCredentials kProxyUser{QStringLiteral("zin"), QStringLiteral("Pr0xy-pass")};
inline const ProxyCredentials kWrongPassword{QStringLiteral("zin"), QStringLiteral("not-it")};

}  // namespace tlv::netio
