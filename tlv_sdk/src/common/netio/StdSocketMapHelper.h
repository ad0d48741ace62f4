#pragma once

#include "tlv_sdk/src/common/netio/SocketMapHelper.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tlv::netio {

// Socket map over Boost.Asio: libcurl's sockets are TCP sockets of the given io_context; the
// one kept after a successful tunnel is handed to the TLS stream by takeConnectedSocket.
class StdSocketMapHelper : public SocketMapHelper {
public:
    explicit StdSocketMapHelper(boost::asio::io_context& ioContext);
    ~StdSocketMapHelper() override;

    NativeSocket openSocket(int family, int socketType, int protocol, const sockaddr_in& address) override;
    void closeSocket(NativeSocket socket, bool keep, bool forget) override;
    void closeAllSockets() override;

    // The socket set aside by closeSocket(keep = true), once; empty when none was kept.
    std::optional<boost::asio::ip::tcp::socket> takeConnectedSocket();

private:
    boost::asio::io_context& ioContext_;
    std::mutex mutex_;
    std::map<NativeSocket, std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
    std::optional<boost::asio::ip::tcp::socket> connectedSocket_;
};

}  // namespace tlv::netio
