#include "tlv_sdk/src/common/netio/TcpNoDelay.h"

#include "tlv_sdk/src/common/Log.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tlv::netio {

void setTcpNoDelay(NativeSocket socket) {
    const int on = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
        TLV_LOG_ERROR("Failed to disable Nagle's algorithm for the TCP socket");
}

}  // namespace tlv::netio
