/*
 * Carries packets in memory between two ends, each with its own worker thread. A packet goes from
 * sendPacket on the caller's thread, through the loss and delay choices under the sender's mutex,
 * to the peer's worker, which runs the packet handler. The mutex guards what callers on other
 * threads share: the sent packets, the delay and the renegotiation count. The type and the packet
 * handler are touched only in work posted to the end's own thread, so they need no lock.
 */
#include "tests/tlv_sdk/support/LoopTransport.h"

#include <future>

namespace tlv::test {

std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> LoopTransport::createPair() {
    std::shared_ptr<LoopTransport> first(new LoopTransport());
    std::shared_ptr<LoopTransport> second(new LoopTransport());
    // The ends hold each other weakly, so neither keeps the other alive; what is sent after the
    // peer went is recorded and then dropped.
    first->peer_ = second;
    second->peer_ = first;
    return {first, second};
}

LoopTransport::LoopTransport() : worker_("loop transport") {}

// The worker stops as it goes, also when the last owner lets go in work running on its thread.
LoopTransport::~LoopTransport() = default;

void LoopTransport::post(std::function<void(LoopTransport&)> work) {
    // Queued work holds the transport weakly and does nothing once it is gone. While work runs,
    // `self` may be the last owner, and the destructor then runs on the worker's thread.
    worker_.post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

void LoopTransport::sendPacket(const std::uint8_t* data, int length) {
    Bytes packet(data, data + length);
    std::shared_ptr<LoopTransport> peer;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the loss is decided, so sent() and waitForSent() see lost packets too.
        sent_.push_back(packet);
        sentChanged_.notify_all();
        if (loss_.loseNext()) {
            return;
        }
        // Peer and delay are copied here so that the lock is released before anything is posted to
        // the other end.
        peer = peer_.lock();
        delay = delay_;
    }
    if (!peer) {
        return;
    }
    if (delay.count() == 0) {
        peer->deliver(std::move(packet));
        return;
    }
    // The delay in force at sending is kept: a packet sent with 50 ms can be overtaken by one sent
    // after setDelay(0).
    peer->worker_.postDelayed(static_cast<std::uint32_t>(delay.count()), peer->worker_.queue()->newId(),
                              [weak = std::weak_ptr<LoopTransport>(peer), packet](std::uint32_t) {
                                  if (const auto self = weak.lock()) {
                                      self->deliver(packet);
                                  }
                              });
}

void LoopTransport::deliver(Bytes packet) {
    post([packet = std::move(packet)](LoopTransport& self) {
        // A packet that arrives before a handler is set is dropped.
        if (self.packetHandler_) {
            self.packetHandler_(packet.data(), static_cast<int>(packet.size()));
        }
    });
}

void LoopTransport::connect(const comm::MediaEndpointDescription&, const logic::TransportSettings&,
                            TransportTypeListener listener) {
    getTransportType(std::move(listener));
}

void LoopTransport::stop() {
    worker_.stop(false);
}

void LoopTransport::startP2p(const comm::MediaEndpointDescription&) {
    setType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
}

void LoopTransport::stopP2p() {
    setType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
}

void LoopTransport::renegotiateKeys() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++renegotiations_;
}

void LoopTransport::setMediaPacketHandler(MediaPacketHandler handler) {
    post([handler = std::move(handler)](LoopTransport& self) { self.packetHandler_ = handler; });
}

void LoopTransport::setErrorHandler(ErrorHandler) {}

void LoopTransport::setServerReflexiveHandler(ServerReflexiveHandler) {}

void LoopTransport::addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) {
    listeners_.add(std::move(owner), std::move(listener));
}

void LoopTransport::getTransportType(TransportTypeListener handler) {
    post([handler = std::move(handler)](LoopTransport& self) { handler(self.type_); });
}

void LoopTransport::getMaxPacketSize(MaxPacketSizeHandler handler) {
    post([handler = std::move(handler)](LoopTransport&) { handler(1300); });
}

void LoopTransport::setType(MediaTransportType type) {
    post([type](LoopTransport& self) {
        // Stored before the listeners hear of it, so one that asks for the type gets the new one.
        self.type_ = type;
        self.listeners_.notify(type);
    });
}

void LoopTransport::setLoss(double share, std::uint32_t seed) {
    loss_.set(share, seed);
}

void LoopTransport::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
}

void LoopTransport::sync() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    // Waits only when the worker took the task, as a refused one would never fulfil the promise.
    if (worker_.postWithCompletion([done] { done->set_value(); })) {
        ran.wait();
    }
}

std::vector<LoopTransport::Bytes> LoopTransport::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

bool LoopTransport::waitForSent(const std::function<bool(const std::vector<Bytes>&)>& done,
                                std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before the first wait, so packets already sent count. `done` runs
    // with the mutex held and must not call sent() or sendPacket() on this end.
    return sentChanged_.wait_for(lock, limit, [&] { return done(sent_); });
}

int LoopTransport::renegotiations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renegotiations_;
}

}  // namespace tlv::test
