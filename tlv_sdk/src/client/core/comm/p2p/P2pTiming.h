#pragma once

#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <chrono>

namespace tlv::comm {

// How often the peer-to-peer path repeats its requests; tests shorten them.
struct P2pTiming {
    // Discovery requests to the server: sends at 0, 300, 900 and 2100 ms, failure at 4500 ms.
    RetransmissionParams discovery{300, 3, 8};
    // Connectivity checks towards the peer.
    RetransmissionParams peerChecks{300, 4, 10};
    // Binding indications that keep the NAT binding towards the server open.
    std::chrono::milliseconds bindingIndicationInterval = std::chrono::seconds(10);
};

}  // namespace tlv::comm
