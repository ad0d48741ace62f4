#include "tlv_sdk/src/common/netio/CurlProxyConnector.h"

#include "tlv_sdk/src/common/netio/CurlCall.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/ThreadName.h"

#include <cstring>
#include <system_error>

namespace tlv::netio {
namespace {

// The connector whose thread is the current one, so that join() from its own completion
// does not wait for itself.
thread_local const CurlProxyConnector* connectorOfThisThread = nullptr;

// Without a socket map nobody takes the connection over; the attempt is only a probe.
constexpr long kProbeTimeoutSeconds = 2;

// Proxies answer refused credentials with 407; some (tinyproxy) answer a CONNECT with 401.
bool isAuthenticationRefusal(long connectCode) {
    return connectCode == 407 || connectCode == 401;
}

bool tunnelStands(const std::string& proxyType, long connectCode, CURLcode result) {
    if (result != CURLE_OK)
        return false;
    if (proxyType == "https")
        return connectCode == 200;
    if (proxyType == "socks")
        return connectCode == 0;
    return false;
}

}  // namespace

CurlProxyConnector::CurlProxyConnector(std::shared_ptr<SocketMapHelper> socketMap, NetworkTimeouts timeouts)
    : socketMap_(std::move(socketMap)), timeouts_(timeouts) {}

CurlProxyConnector::~CurlProxyConnector() { join(); }

void CurlProxyConnector::connect(const std::string& targetHost, std::uint16_t targetPort,
                                 const ProxySettings& settings, Completion completion) {
    completion_ = std::move(completion);
    targetHost_ = targetHost;
    targetPort_ = targetPort;
    thread_ = std::thread(&CurlProxyConnector::run, this, settings);
}

void CurlProxyConnector::join() {
    canceller_.cancel();
    if (connectorOfThisThread == this) {
        TLV_LOG_ERROR("Failed to join libcurl connector thread: called from the connector thread");
    } else {
        std::lock_guard<std::mutex> lock(joinMutex_);
        try {
            if (thread_.joinable())
                thread_.join();
        } catch (const std::system_error& error) {
            TLV_LOG_ERROR("Failed to join libcurl connector thread: " << error.what());
        }
    }
    if (socketMap_)
        socketMap_->closeAllSockets();
}

void CurlProxyConnector::run(const ProxySettings& settings) {
    utils::nameCurrentThread("proxy connect");
    connectorOfThisThread = this;
    int result = 0;
    if (settings.hasCredentials()) {
        TLV_LOG_NOTE("Trying Basic and Digest proxy auth");
        result = attempt(settings, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    } else {
        TLV_LOG_NOTE("Trying GSS_NEGOTIATE auth");
        result = attempt(settings, CURLAUTH_NEGOTIATE);
        if (result != 0 && !canceller_.cancelled()) {
            TLV_LOG_NOTE("GSS_NEGOTIATE failed, trying NTLM auth");
            result = attempt(settings, CURLAUTH_NTLM);
        }
    }
    if (!canceller_.cancelled() && completion_)
        completion_(result, socketMap_);
}

int CurlProxyConnector::attempt(const ProxySettings& settings, unsigned long authSchemes) {
    try {
        establish(settings, authSchemes);
        return 0;
    } catch (const StratelException& error) {
        TLV_LOG_ERROR("Exception in proxy connection: " << error.what());
        return error.code();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Exception in proxy connection: " << error.what());
        return error_code::kUnspecified;
    }
}

void CurlProxyConnector::establish(const ProxySettings& settings, unsigned long authSchemes) {
    curl::EasyHandle easyHandle = curl::createEasyHandle("Failed to create CURL handle for proxy connection");
    CURL* easy = easyHandle.get();
    const std::string url = "http://" + targetHost_ + ":" + std::to_string(targetPort_);
    curl::setOption(easy, CURLOPT_URL, url.c_str());
    curl::setOption(easy, CURLOPT_PROXY, settings.host.c_str());
    curl::setOption(easy, CURLOPT_PROXYPORT, static_cast<long>(settings.port));
    curl::setOption(easy, CURLOPT_PROXYTYPE,
                    static_cast<long>(settings.type == "socks" ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP));
    curl::setOption(easy, CURLOPT_PROXYAUTH, authSchemes);
    curl::setOption(easy, CURLOPT_CONNECT_ONLY, 1L);
    curl::setOption(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (socketMap_) {
        curl::setOption(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlProxyConnector::openSocket);
        curl::setOption(easy, CURLOPT_OPENSOCKETDATA, this);
        curl::setOption(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlProxyConnector::closeSocket);
        curl::setOption(easy, CURLOPT_CLOSESOCKETDATA, this);
    } else {
        curl::setOption(easy, CURLOPT_TIMEOUT, kProbeTimeoutSeconds);
    }
    curl::applyTimeouts(easy, timeouts_);
    // Empty credentials let Negotiate and NTLM use those of the logged-on user. Separate
    // options, so that a ":" inside the user name stays part of it.
    curl::setOption(easy, CURLOPT_PROXYUSERNAME, settings.hasCredentials() ? settings.username.c_str() : "");
    curl::setOption(easy, CURLOPT_PROXYPASSWORD, settings.hasCredentials() ? settings.password.c_str() : "");

    long connectCode = -1;
    bool stands = false;
    {
        CurlMultiLoop loop(easy, canceller_, "proxy");
        const CurlTransferResult transfer = loop.run();
        CURLcode result = CURLE_COULDNT_CONNECT;
        if (transfer.finished) {
            result = transfer.code;
            curl::check(curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode),
                        "Failed to get status code using curl_easy_getinfo()");
        }
        stands = tunnelStands(settings.type, connectCode, result);
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = stands;
    }
    // Releasing the handles closes libcurl's connection; the socket map keeps it when it stands.
    easyHandle.reset();

    if (!stands && isAuthenticationRefusal(connectCode))
        throw StratelException("Proxy authentication failed", error_code::kProxyAuthenticationFailed);
    if (!stands)
        throw StratelException("Failed to connect through proxy", error_code::kProxyConnectFailed);
}

bool CurlProxyConnector::isConnected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

curl_socket_t CurlProxyConnector::openSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose != CURLSOCKTYPE_IPCXN || address->family != AF_INET)
        return CURL_SOCKET_BAD;
    sockaddr_in target{};
    std::memcpy(&target, &address->addr, sizeof(target));
    return static_cast<CurlProxyConnector*>(self)->socketMap_->openSocket(address->family, address->socktype,
                                                                         address->protocol, target);
}

int CurlProxyConnector::closeSocket(void* self, curl_socket_t socket) {
    auto& connector = *static_cast<CurlProxyConnector*>(self);
    connector.socketMap_->closeSocket(socket, connector.isConnected(), true);
    return 0;
}

}  // namespace tlv::netio
