#include "tlv_sdk/src/client/core/comm/transport/OutgoingPacketQueue.h"

namespace tlv::comm {

OutgoingPacketQueue::~OutgoingPacketQueue() {
    for (netio::NetworkPacket& packet : queued_)
        pool_->release(packet);
}

bool OutgoingPacketQueue::push(const netio::NetworkPacket& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(packet);
    return queued_.size() == 1;
}

void OutgoingPacketQueue::drain(const std::function<void(netio::NetworkPacket)>& send) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        draining_.swap(queued_);
    }
    for (const netio::NetworkPacket& packet : draining_)
        send(packet);
    draining_.clear();
}

}  // namespace tlv::comm
