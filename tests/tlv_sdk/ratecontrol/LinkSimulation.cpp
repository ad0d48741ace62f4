/*
 * Plays a call in scripted time: sending a frame and delivering a packet are events in a
 * time-ordered map, and runUntil moves the clock from one to the next. RTP and RTCP from the
 * sender session share the forward link to the receiver, whose feedback returns to senderControl_,
 * and the rate set there sizes the next frame. Sessions and events hold callbacks that capture
 * this, so the object must stay at one address while they exist.
 */
#include "tests/tlv_sdk/ratecontrol/LinkSimulation.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>

namespace tlv::media::test {

namespace {
constexpr std::int64_t kFrameIntervalMicros = 1000000 / 30;
// 90000 ticks a second over 30 frames. The interval above is cut to 33333 microseconds, so
// timestamps gain a third of a microsecond per frame.
constexpr std::uint32_t kTicksPerFrame = 3000;
constexpr std::size_t kHeaderBytes = 20;  // fixed header and transmission-offset extension
constexpr std::size_t kMaxPayloadBytes = 1200;
}  // namespace

LinkSimulation::LinkSimulation(LinkSimulationOptions options) : options_(options) {
    auto clock = [this] { return now_; };
    senderSession_ = tlv::utils::rtp::RtpSession::create(100, 90000, kVideoSsrc, 180000, clock);
    senderSession_->setRtpSender([this](const std::uint8_t* bytes, std::size_t length) {
        sendOnForwardLink(bytes, length);
    });
    senderSession_->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) {
        sendOnForwardLink(bytes, length);
    };
    senderSession_->senderState()->sequenceNumber = 0;  // random otherwise: keep runs repeatable
    senderControl_.registerSsrc(kVideoSsrc);

    receiverControl_ = std::make_unique<ReceiverRateControl>(kReceiverSsrc, kVideoSsrc);
    if (options_.receiverEstimates) {
        receiverControl_->setRembSender([this](const std::uint8_t* bytes, std::size_t length) {
            sendBack(bytes, length);
        });
    }
    receiverSession_ =
        tlv::utils::rtp::RtpSession::create(100, 90000, kReceiverSsrc, options_.receiverReportInterval, clock);
    receiverSession_->createReceiverReporter(kVideoSsrc);
    receiverSession_->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) {
        sendBack(bytes, length);
    };

    at(now_, [this] { sendFrame(); });
}

void LinkSimulation::runUntil(double seconds) {
    const auto until = kStartMicros + static_cast<std::int64_t>(seconds * 1e6);
    while (!events_.empty() && events_.begin()->first <= until) {
        auto event = events_.begin();
        now_ = event->first;
        // The event is moved out and erased before it runs, because running it may add new events.
        // Events due at the same time run in the order they were added.
        auto run = std::move(event->second);
        events_.erase(event);
        run();
    }
    now_ = until;
}

void LinkSimulation::at(std::int64_t when, std::function<void()> event) {
    events_.emplace(when, std::move(event));
}

void LinkSimulation::sendFrame() {
    auto* state = senderSession_->senderState();
    state->timestamp = 1000 + frameIndex_++ * kTicksPerFrame;
    // 512000 bit/s gives 2133 bytes, sent as payloads of 1200 and 933 with the marker bit on the
    // second. The floor of one byte makes a frame send a packet even at a rate near zero.
    std::size_t remaining = std::max<std::size_t>(1, senderControl_.currentRate() / 8 / 30);
    while (remaining > 0) {
        const std::size_t payload = std::min(remaining, kMaxPayloadBytes);
        remaining -= payload;
        Packet packet(kHeaderBytes + payload, 0);
        senderSession_->fillRtpHeader(packet.data(), packet.size());
        packet[0] |= 0x10;
        tlv::utils::rtp::writeU16(&packet[12], 0xBEDE);
        tlv::utils::rtp::writeU16(&packet[14], 1);
        // ID 2 with length code 2, meaning three data bytes. The zero-filled packet already holds
        // them, and together they fill the one extension word declared above.
        packet[16] = 0x22;  // transmission offset 0: sent when captured
        if (remaining == 0) {
            packet[1] |= 0x80;
        }
        senderSession_->onPacketSent(packet.data(), packet.size(), now_);
    }
    at(now_ + kFrameIntervalMicros, [this] { sendFrame(); });
}

void LinkSimulation::sendOnForwardLink(const std::uint8_t* bytes, std::size_t length) {
    if (!tlv::utils::rtp::isRtcp(bytes, length)) {
        ++rtpPacketsOffered_;
        // A dropped packet returns before the queue and so takes no link time. RTCP is neither
        // counted nor dropped.
        if (dropEvery_ != 0 && rtpPacketsOffered_ % dropEvery_ == 0) {
            return;
        }
    }
    const auto serialisation = static_cast<std::int64_t>(length * 8 * 1000000 / capacity_);
    // A packet waits until the link has finished the ones before it: 1220 bytes at 2 Mbit/s occupy
    // it for 4880 microseconds. A new capacity affects only packets offered after the change,
    // since queued ones already have their arrival time.
    linkFreeAt_ = std::max(now_, linkFreeAt_) + serialisation;
    at(linkFreeAt_ + kOneWayDelayMicros, [this, packet = Packet(bytes, bytes + length)] { receive(packet); });
}

void LinkSimulation::receive(const Packet& packet) {
    if (tlv::utils::rtp::isRtcp(packet.data(), packet.size())) {
        receiverSession_->onSenderReport(packet.data(), packet.size(), now_);
        receiverControl_->onPacket(packet.data(), packet.size(), now_);
        return;
    }
    receiverControl_->onPacket(packet.data(), packet.size(), now_);
    receiverSession_->onRtpReceived(packet.data(), packet.size());
    const bool overUsing = receiverControl_->detector().hypothesis() == OveruseDetector::OverUsing;
    // Only the turn into over-use is recorded, so one long over-use adds one onset.
    if (overUsing && !overUsing_) {
        overUseOnsets_.push_back(nowSeconds());
    }
    overUsing_ = overUsing;
}

void LinkSimulation::sendBack(const std::uint8_t* bytes, std::size_t length) {
    // The way back has delay but no queue and no loss. The bytes are copied because delivery
    // happens after this call returns, and the simulated clock stands in for both times that
    // onRtcp takes.
    at(now_ + kOneWayDelayMicros, [this, packet = Packet(bytes, bytes + length)] {
        senderControl_.onRtcp(packet.data(), packet.size(), now_, now_);
    });
}

}  // namespace tlv::media::test
