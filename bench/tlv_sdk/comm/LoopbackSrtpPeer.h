#pragma once

#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"
#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tlv::bench {

// The far end of a media link on loopback, on a thread of its own: an ICE-lite responder and
// the DTLS server for a client that nominates it, or, for the reference, a fixed SRTP key. It
// decrypts every media packet and notes when the packet with each sequence number arrived.
class LoopbackSrtpPeer {
public:
    using Clock = std::chrono::steady_clock;

    // Expects checks signed for `credentials` and a client certificate of `clientFingerprint`.
    LoopbackSrtpPeer(const netio::IceCredentials& credentials, const std::string& clientFingerprint);
    // Decrypts with this key and SRTP profile instead; no ICE or DTLS.
    LoopbackSrtpPeer(const std::string& profile, const netio::SrtpKeyMaterial& fixedKey);
    ~LoopbackSrtpPeer();

    LoopbackSrtpPeer(const LoopbackSrtpPeer&) = delete;
    LoopbackSrtpPeer& operator=(const LoopbackSrtpPeer&) = delete;

    boost::asio::ip::udp::endpoint endpoint() const;
    const std::string& fingerprint() const { return identity_.fingerprint; }
    // Media packets decrypted so far.
    std::uint64_t received() const { return received_.load(std::memory_order_acquire); }
    Clock::time_point arrivalOf(std::uint16_t sequence) const { return arrivals_[sequence]; }
    // The SRTP profile it decrypts with; known once a media packet was received.
    const std::string& profile() const { return profile_; }

private:
    void receiveNext();
    void onDatagram(std::size_t length);
    void onMedia(std::uint8_t* bytes, std::size_t length);
    void sendToClient(const std::uint8_t* bytes, std::size_t length);

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::ip::udp::socket socket_;
    netio::TlsIdentity identity_;
    netio::IceResponder responder_{false};
    std::string clientFingerprint_;
    std::shared_ptr<netio::DtlsSrtpTransport> dtls_;
    netio::SrtpSession inbound_;
    std::string profile_;
    bool keyed_ = false;
    std::optional<boost::asio::ip::udp::endpoint> client_;
    boost::asio::ip::udp::endpoint sender_;
    std::array<std::uint8_t, 2048> buffer_{};
    std::vector<Clock::time_point> arrivals_ = std::vector<Clock::time_point>(65536);
    std::atomic<std::uint64_t> received_{0};
    std::thread thread_;
};

}  // namespace tlv::bench
