#pragma once

#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"
#include "tlv_sdk/src/common/ratecontrol/ReceiverRateControl.h"
#include "tlv_sdk/src/common/ratecontrol/SenderRateControl.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// A video call over one simulated path, driven by scripted time: the sender encodes at the
// rate its SenderRateControl sets, the forward link has a capacity, a FIFO queue and optional
// loss, and the receiver answers with RRs (and, when enabled, REMB from its ReceiverRateControl).
namespace tlv::media::test {

struct LinkSimulationOptions {
    bool receiverEstimates = true;                // REMB from the receiver
    std::uint32_t receiverReportInterval = 90000; // RTP ticks between RRs
};

class LinkSimulation {
public:
    static constexpr std::uint32_t kVideoSsrc = 0x00C0FFEE;
    static constexpr std::uint32_t kReceiverSsrc = 0x00BEEF00;
    static constexpr std::int64_t kStartMicros = 1700000000000000;
    static constexpr std::int64_t kOneWayDelayMicros = 20000;

    explicit LinkSimulation(LinkSimulationOptions options);

    void setCapacity(std::uint64_t bitsPerSecond) { capacity_ = bitsPerSecond; }
    // Drops every n-th RTP packet on the forward link; 0 drops none.
    void dropEvery(unsigned n) { dropEvery_ = n; }
    // Runs the call until `seconds` after its start.
    void runUntil(double seconds);

    double nowSeconds() const { return static_cast<double>(now_ - kStartMicros) / 1e6; }
    SenderRateControl& sender() { return senderControl_; }
    ReceiverRateControl& receiver() { return *receiverControl_; }
    // Times (seconds since start) at which the receiver's detector turned to over-use.
    const std::vector<double>& overUseOnsets() const { return overUseOnsets_; }

private:
    using Packet = std::vector<std::uint8_t>;

    void at(std::int64_t when, std::function<void()> event);
    void sendFrame();
    void sendOnForwardLink(const std::uint8_t* bytes, std::size_t length);
    void receive(const Packet& packet);
    void sendBack(const std::uint8_t* bytes, std::size_t length);

    LinkSimulationOptions options_;
    std::int64_t now_ = kStartMicros;
    std::multimap<std::int64_t, std::function<void()>> events_;

    std::uint64_t capacity_ = 100000000;
    unsigned dropEvery_ = 0;
    std::uint64_t rtpPacketsOffered_ = 0;
    std::int64_t linkFreeAt_ = kStartMicros;

    SenderRateControl senderControl_;
    std::shared_ptr<tlv::utils::rtp::RtpSession> senderSession_;
    std::uint32_t frameIndex_ = 0;

    std::unique_ptr<ReceiverRateControl> receiverControl_;
    std::shared_ptr<tlv::utils::rtp::RtpSession> receiverSession_;
    bool overUsing_ = false;
    std::vector<double> overUseOnsets_;
};

}  // namespace tlv::media::test
