#include "tlv_sdk/src/common/netio/StdSocketMapHelper.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::netio {

StdSocketMapHelper::StdSocketMapHelper(boost::asio::io_context& ioContext) : ioContext_(ioContext) {}

StdSocketMapHelper::~StdSocketMapHelper() { closeAllSockets(); }

NativeSocket StdSocketMapHelper::openSocket(int /*family*/, int /*socketType*/, int /*protocol*/,
                                            const sockaddr_in& /*address*/) {
    // libcurl is only let through for TCP over IPv4 (see the connector's open callback).
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(ioContext_);
    boost::system::error_code error;
    socket->open(boost::asio::ip::tcp::v4(), error);
    if (error) {
        TLV_LOG_ERROR("Failed to open socket: " << utils::errorCodeToString(error));
        return kInvalidSocket;
    }
    const NativeSocket handle = socket->native_handle();
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_[handle] = std::move(socket);
    return handle;
}

void StdSocketMapHelper::closeSocket(NativeSocket handle, bool keep, bool forget) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sockets_.find(handle);
    if (found == sockets_.end()) {
        TLV_LOG_ERROR("Failed to find asio socket corresponding to curl socket. Skipping close");
        return;
    }
    boost::asio::ip::tcp::socket& socket = *found->second;
    boost::system::error_code ignored;
    if (keep) {
        if (connectedSocket_)
            connectedSocket_->close(ignored);
        connectedSocket_.emplace(std::move(socket));
    } else {
        socket.close(ignored);
    }
    if (forget)
        sockets_.erase(found);
}

void StdSocketMapHelper::closeAllSockets() {
    std::lock_guard<std::mutex> lock(mutex_);
    boost::system::error_code ignored;
    for (auto& entry : sockets_)
        entry.second->close(ignored);
    sockets_.clear();
}

std::optional<boost::asio::ip::tcp::socket> StdSocketMapHelper::takeConnectedSocket() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<boost::asio::ip::tcp::socket> socket = std::move(connectedSocket_);
    connectedSocket_.reset();
    return socket;
}

}  // namespace tlv::netio
