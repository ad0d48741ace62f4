#pragma once

#include "tests/tlv_sdk/support/PacketLoss.h"
#include "tlv_sdk/src/client/core/comm/MediaTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tlv::test {

// A media transport in front of another that loses a share of the RTP packets sent through
// it (which ones follows the seed; singly or in runs of `burst`; RTCP always passes) and counts
// the RTP packets it sent, lost and handed to its packet handler, and the newest of those sent
// and handed on; everything else passes to the one behind.
class LossyTransport : public comm::MediaTransport {
public:
    // Sees every RTP packet sent, and whether it was lost, on the sending thread.
    using RtpObserver = std::function<void(const std::uint8_t* data, int length, bool lost)>;

    LossyTransport(std::shared_ptr<comm::MediaTransport> inner, double share, std::uint32_t seed = 1,
                   std::uint32_t burst = 1);

    void sendPacket(const std::uint8_t* data, int length) override;
    void connect(const comm::MediaEndpointDescription& server, const logic::TransportSettings& settings,
                 TransportTypeListener listener) override;
    void stop() override;
    void startP2p(const comm::MediaEndpointDescription& peer) override;
    void stopP2p() override;
    void renegotiateKeys() override;
    void setMediaPacketHandler(MediaPacketHandler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void setServerReflexiveHandler(ServerReflexiveHandler handler) override;
    void addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) override;
    void getTransportType(TransportTypeListener handler) override;
    void getMaxPacketSize(MaxPacketSizeHandler handler) override;

    int lost() const { return loss_.lost(); }
    // Before the first packet is sent.
    void setRtpObserver(RtpObserver observer) { observer_ = std::move(observer); }
    int sent() const { return sent_.load(); }
    int received() const { return received_->count.load(); }

    // The newest RTP packet sent through it; `count` as sent() then (0: none yet).
    struct SentPacket {
        int count = 0;
        std::uint16_t sequenceNumber = 0;
        bool lost = false;
    };
    SentPacket newestSent() const;
    // Whether the RTP packet numbered `sequenceNumber`, or one after it, was handed to the packet
    // handler (by the numbering, which wraps around).
    bool receivedUpTo(std::uint16_t sequenceNumber) const;

private:
    const std::shared_ptr<comm::MediaTransport> inner_;
    PacketLoss loss_;
    RtpObserver observer_;
    std::atomic<int> sent_{0};
    mutable std::mutex newestSentLock_;
    SentPacket newestSent_;
    struct Received {
        std::atomic<int> count{0};
        std::atomic<std::int32_t> newestSequenceNumber{-1};  // -1: none yet
    };
    // Shared with the handler the transport behind may still call after this object went.
    const std::shared_ptr<Received> received_ = std::make_shared<Received>();
};

}  // namespace tlv::test
