/*
 * Buffers packets between threads with two swapped vectors and one flag that says whether a drain
 * is already on its way.
 */
#include "tlv_sdk/src/client/core/comm/transport/OutgoingPacketQueue.h"

namespace tlv::comm {

OutgoingPacketQueue::~OutgoingPacketQueue() {
    for (netio::NetworkPacket& packet : queued_)
        pool_->release(packet);
}

bool OutgoingPacketQueue::push(const netio::NetworkPacket& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(packet);
    if (drainPending_)
        return false;
    drainPending_ = true;
    return true;
}

bool OutgoingPacketQueue::idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !drainPending_;
}

bool OutgoingPacketQueue::drain(const std::function<void(std::vector<netio::NetworkPacket>& packets)>& send) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        draining_.swap(queued_);
    }
    // Sent without the lock, so pushers do not wait for the network. The flag stays true
    // meanwhile: push asks for no second drain, and idle keeps new packets from overtaking this
    // batch.
    send(draining_);
    draining_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    drainPending_ = !queued_.empty();
    return drainPending_;
}

}  // namespace tlv::comm
