#pragma once

#include <chrono>

namespace tlv::netio {

// Limits that keep a silent server or proxy from blocking the caller for good.
struct NetworkTimeouts {
    // Reaching the server, including the proxy exchange and the TLS handshake.
    std::chrono::milliseconds connect = std::chrono::seconds(15);
    // A transfer slower than lowSpeedBytesPerSecond for this long fails (whole seconds).
    std::chrono::seconds lowSpeedTime = std::chrono::seconds(30);
    long lowSpeedBytesPerSecond = 1;
};

}  // namespace tlv::netio
