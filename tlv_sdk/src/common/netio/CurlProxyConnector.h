#pragma once

#include "tlv_sdk/src/common/netio/CurlMultiLoop.h"
#include "tlv_sdk/src/common/netio/NetworkTimeouts.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"
#include "tlv_sdk/src/common/netio/SocketMapHelper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tlv::netio {

// Opens a tunnel to a target through an HTTP proxy (CONNECT) or a SOCKS5 proxy on a thread of
// its own. With credentials it offers Basic and Digest; without, Negotiate and then NTLM.
// libcurl's sockets go through the socket map, which keeps the connected one on success.
class CurlProxyConnector {
public:
    // result: 0 tunnel established, 2013 proxy authentication failed, 2014 any other failure
    // to establish the tunnel, -1 libcurl could not be set up.
    using Completion = std::function<void(int result, std::shared_ptr<SocketMapHelper> socketMap)>;

    explicit CurlProxyConnector(std::shared_ptr<SocketMapHelper> socketMap,
                                NetworkTimeouts timeouts = NetworkTimeouts{});
    ~CurlProxyConnector();  // joins

    CurlProxyConnector(const CurlProxyConnector&) = delete;
    CurlProxyConnector& operator=(const CurlProxyConnector&) = delete;

    // Starts the connector thread and returns at once. One connect per connector.
    void connect(const std::string& targetHost, std::uint16_t targetPort, const ProxySettings& settings,
                 Completion completion);

    // Stops a running attempt (the completion is then not called), waits for the thread and
    // closes every socket the socket map still holds. May be called from any thread.
    void join();

private:
    void run(const ProxySettings& settings);
    int attempt(const ProxySettings& settings, unsigned long authSchemes);
    void establish(const ProxySettings& settings, unsigned long authSchemes);
    bool isConnected() const;

    static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocket(void* self, curl_socket_t socket);

    std::shared_ptr<SocketMapHelper> socketMap_;
    NetworkTimeouts timeouts_;
    std::string targetHost_;
    std::uint16_t targetPort_ = 0;
    Completion completion_;
    CurlCanceller canceller_;
    mutable std::mutex mutex_;
    bool connected_ = false;
    std::thread thread_;
    std::mutex joinMutex_;  // join() may come from several threads at once
};

}  // namespace tlv::netio
