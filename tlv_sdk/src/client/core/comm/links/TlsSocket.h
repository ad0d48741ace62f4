#pragma once

#include "tlv_sdk/src/client/core/comm/TlsRawStream.h"
#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/mediapath/timer/DeadlineTimer.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tlv::comm {

// The bottom of a TURN-over-TLS media link: a TLS stream (optionally through a proxy) that
// carries STUN messages and ChannelData frames whole. Runs on the owner's io_context thread.
class TlsSocket : public NetworkingElement {
public:
    TlsSocket(netio::LinkOwner& owner, std::shared_ptr<netio::PacketPool> pool, TlsStreamSettings settings,
              std::optional<netio::ProxySettings> proxy = std::nullopt);
    ~TlsSocket() override;

    // Starts connecting after delayMs, so that links tried in turn do not all start at once.
    void connectDelayed(const std::string& host, std::uint16_t port, int delayMs);
    void send(netio::NetworkPacket packet);
    void close() override;

private:
    void onDelayExpired(const std::string& host, std::uint16_t port);
    void onConnected(int code);

    boost::asio::io_context& ioContext_;
    std::shared_ptr<netio::PacketPool> pool_;
    TlsStreamSettings settings_;
    std::optional<netio::ProxySettings> proxy_;
    std::shared_ptr<TlsRawStream> stream_;
    std::unique_ptr<netio::DeadlineTimer> delay_;
    // Completions still queued after the socket is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
