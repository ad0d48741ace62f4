/*
 * Drops a share of the outgoing RTP packets before they reach the transport behind, and keeps
 * count in both directions. On the way out sendPacket decides the loss, records the packet, tells
 * the observer and then forwards what survives. On the way in the packet handler is wrapped, so
 * that counters shared with the wrapper follow what was handed on. The other calls are forwarded
 * as they are.
 */
#include "tests/tlv_sdk/support/LossyTransport.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::test {
namespace {

// 0 for a packet too short to carry one.
std::uint16_t sequenceNumberOf(const std::uint8_t* data, int length) {
    return static_cast<std::size_t>(length) >= utils::rtp::kRtpFixedHeaderSize ? utils::rtp::readU16(data + 2) : 0;
}

}  // namespace

LossyTransport::LossyTransport(std::shared_ptr<comm::MediaTransport> inner, double share, std::uint32_t seed,
                               std::uint32_t burst)
    : inner_(std::move(inner)) {
    // With share 0.1 and burst 5 a run starts with chance 0.1 / 4.6, about 2.2 %, and takes 5
    // packets, which makes a tenth lost overall.
    loss_.set(share, seed, burst);
}

void LossyTransport::sendPacket(const std::uint8_t* data, int length) {
    // RTCP leaves before loseNext(), so it neither uses up a random draw nor counts as sent.
    if (utils::rtp::isRtcp(data, static_cast<std::size_t>(length))) {
        inner_->sendPacket(data, length);
        return;
    }
    const bool lost = loss_.loseNext();
    {
        std::lock_guard<std::mutex> lock(newestSentLock_);
        // Count, number and loss are replaced together under the lock, so newestSent() never mixes
        // two packets.
        newestSent_ = {++sent_, sequenceNumberOf(data, length), lost};
    }
    // Called with the lock released, so the observer may ask newestSent().
    if (observer_) {
        observer_(data, length, lost);
    }
    if (!lost) {
        inner_->sendPacket(data, length);
    }
}

LossyTransport::SentPacket LossyTransport::newestSent() const {
    std::lock_guard<std::mutex> lock(newestSentLock_);
    return newestSent_;
}

bool LossyTransport::receivedUpTo(std::uint16_t sequenceNumber) const {
    const std::int32_t newest = received_->newestSequenceNumber.load();
    // The signed 16-bit difference follows the wrap: with newest 0, asking for 65534 gives 2
    // (true) and asking for 1 gives -1 (false). It holds while the two are less than 32768 apart.
    return newest >= 0 && static_cast<std::int16_t>(newest - sequenceNumber) >= 0;
}

void LossyTransport::connect(const comm::MediaEndpointDescription& server, const logic::TransportSettings& settings,
                             TransportTypeListener listener) {
    inner_->connect(server, settings, std::move(listener));
}

void LossyTransport::stop() { inner_->stop(); }
void LossyTransport::startP2p(const comm::MediaEndpointDescription& peer) { inner_->startP2p(peer); }
void LossyTransport::stopP2p() { inner_->stopP2p(); }
void LossyTransport::renegotiateKeys() { inner_->renegotiateKeys(); }
void LossyTransport::setMediaPacketHandler(MediaPacketHandler handler) {
    inner_->setMediaPacketHandler([received = received_, handler = std::move(handler)](const std::uint8_t* data,
                                                                                         int length) {
        // Counted once handed on: a test that plays on seeing the count finds the packet there.
        const bool rtp = !utils::rtp::isRtcp(data, static_cast<std::size_t>(length));
        handler(data, length);
        if (rtp) {
            const std::uint16_t sequenceNumber = sequenceNumberOf(data, length);
            const std::int32_t newest = received->newestSequenceNumber.load();
            // A late or repeated packet is counted but does not move the newest number back; 0
            // after 65535 gives a difference of 1 and does move it on.
            if (newest < 0 || static_cast<std::int16_t>(sequenceNumber - newest) > 0) {
                received->newestSequenceNumber = sequenceNumber;
            }
            // Raised last, so a test that waits for the count finds receivedUpTo() already
            // current.
            ++received->count;
        }
    });
}
void LossyTransport::setErrorHandler(ErrorHandler handler) { inner_->setErrorHandler(std::move(handler)); }

void LossyTransport::setServerReflexiveHandler(ServerReflexiveHandler handler) {
    inner_->setServerReflexiveHandler(std::move(handler));
}

void LossyTransport::addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) {
    inner_->addTransportTypeListener(std::move(owner), std::move(listener));
}

void LossyTransport::getTransportType(TransportTypeListener handler) { inner_->getTransportType(std::move(handler)); }
void LossyTransport::getMaxPacketSize(MaxPacketSizeHandler handler) { inner_->getMaxPacketSize(std::move(handler)); }

}  // namespace tlv::test
