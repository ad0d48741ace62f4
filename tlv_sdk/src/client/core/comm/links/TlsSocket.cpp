/*
 * Opens a TLS stream after a delay and passes its packets and outcome to the layer above.
 * connectDelayed() arms the timer, its expiry creates and wires the stream, and onConnected()
 * turns the result into the connected callback or a GeneralFailure. Until the timer fires there is
 * no stream, which send() and close() allow for.
 */
#include "tlv_sdk/src/client/core/comm/links/TlsSocket.h"

#include "tlv_sdk/src/common/Log.h"

namespace tlv::comm {

TlsSocket::TlsSocket(netio::LinkOwner& owner, std::shared_ptr<netio::PacketPool> pool, TlsStreamSettings settings,
                     std::optional<netio::ProxySettings> proxy)
    : ioContext_(owner.ioContext()),
      pool_(std::move(pool)),
      settings_(std::move(settings)),
      proxy_(std::move(proxy)),
      delay_(owner.createDeadlineTimer()) {
    delay_->setErrorHandler([this](int code) {
        TLV_LOG_ERROR("Error in dalayed connection timer: " << code);
        reportError(GeneralFailure);
    });
}

TlsSocket::~TlsSocket() {
    *alive_ = false;
    close();
}

void TlsSocket::connectDelayed(const std::string& host, std::uint16_t port, int delayMs) {
    // The timer is the socket's own: its handler never runs after the socket is gone.
    delay_->start([this, host, port] { onDelayExpired(host, port); }, delayMs);
}

void TlsSocket::onDelayExpired(const std::string& host, std::uint16_t port) {
    TLV_LOG_NOTE("Connecting to TLS endpoint " << host << ":" << port);
    if (stream_)
        stream_->close();
    stream_ = std::make_shared<TlsRawStream>(ioContext_, true, pool_, settings_);
    std::weak_ptr<bool> alive = alive_;
    // The handlers and the proxy are set before connect(), so that they are in place for whatever
    // the connection attempt reports.
    stream_->setDataHandler([this, alive](const std::uint8_t* bytes, std::uint32_t length) {
        if (!alive.expired())
            passUp(bytes, length);
    });
    stream_->setClosedHandler([this, alive] {
        if (!alive.expired())
            reportError(GeneralFailure);
    });
    stream_->setProxy(proxy_);
    stream_->connect(host, port, [this, alive](int code, const std::string&) {
        if (!alive.expired())
            onConnected(code);
    });
}

void TlsSocket::onConnected(int code) {
    if (code != 0) {
        // The stream's own code ends in the log; the layer above gets just GeneralFailure.
        TLV_LOG_ERROR("Failed to connect to socket: " << code);
        reportError(GeneralFailure);
        return;
    }
    TLV_LOG_NOTE("Media transport TLS socket has been connected");
    notifyConnected();
}

void TlsSocket::send(netio::NetworkPacket packet) {
    // send() owns the packet: with no stream to take it, the buffer must go back to the pool here.
    if (!stream_) {
        pool_->release(packet);
        return;
    }
    stream_->send(packet);
}

void TlsSocket::close() {
    // Without this, a delay still running would open a new stream after the close.
    delay_->cancel();
    if (stream_) {
        // Our own close is no failure to report.
        stream_->setClosedHandler(nullptr);
        stream_->close();
    }
}

}  // namespace tlv::comm
