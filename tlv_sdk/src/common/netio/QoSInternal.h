#pragma once

#include "tlv_sdk/src/common/netio/NativeSocket.h"

#include <sys/socket.h>

#include <cstdint>
#include <memory>

namespace tlv::netio {

// Audio and video leave in different forwarding classes.
enum class MediaTrafficClass { Audio, Video };

// DSCP values: expedited forwarding for audio, assured forwarding 41 for video.
std::uint8_t dscpFor(MediaTrafficClass trafficClass);

// Marks the packets of a media UDP socket with the DSCP value of its traffic class
// (IP_TOS, or IPV6_TCLASS for IPv6 destinations). A failure only leaves that socket unmarked.
class QoSInternal {
public:
    static std::shared_ptr<QoSInternal> create(MediaTrafficClass trafficClass);

    // Returns whether the socket is marked; logs and returns false when the system refuses.
    bool addSocket(NativeSocket socket, const sockaddr& destination);

private:
    explicit QoSInternal(std::uint8_t dscp) : dscp_(dscp) {}

    std::uint8_t dscp_;
};

}  // namespace tlv::netio
