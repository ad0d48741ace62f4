#pragma once

#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tlv_sdk/src/common/netio/NetworkTimeouts.h"

#include <chrono>

namespace tlv::netio {

// Short enough that tests with silent peers stay fast.
inline const NetworkTimeouts kShortTimeouts{std::chrono::milliseconds(500), std::chrono::seconds(1), 1};

inline const ProxyCredentials kProxyUser{QStringLiteral("zin"), QStringLiteral("Pr0xy-pass")};
inline const ProxyCredentials kWrongPassword{QStringLiteral("zin"), QStringLiteral("not-it")};

}  // namespace tlv::netio
