#pragma once

#include "tlv_sdk/src/common/netio/NativeSocket.h"

#include <netinet/in.h>

namespace tlv::netio {

// Lets libcurl create and close its sockets as sockets of the engine's networking loop, so
// that a connected socket can be kept and carried on by the engine once libcurl is done.
class SocketMapHelper {
public:
    virtual ~SocketMapHelper() = default;

    // Creates a TCP socket for reaching the address and remembers it; kInvalidSocket on failure.
    virtual NativeSocket openSocket(int family, int socketType, int protocol, const sockaddr_in& address) = 0;

    // keep: set the socket aside as the connected socket instead of closing it.
    // forget: drop the mapping of the native handle.
    virtual void closeSocket(NativeSocket socket, bool keep, bool forget) = 0;

    // Closes every socket still mapped (keeping none) and empties the mapping.
    virtual void closeAllSockets() = 0;
};

}  // namespace tlv::netio
