#pragma once

#include "tlv_sdk/src/common/mediapath/packet/NetworkPacket.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tlv::comm {

// Media packets on their way from the senders' threads to the transport's I/O thread. Only
// the packet that finds no drain pending asks for a wake-up: packets pushed while the I/O
// thread is still sending join that drain, so a burst costs one hand-over instead of one per
// packet or per batch. What is still queued when the queue goes returns to the pool.
class OutgoingPacketQueue {
public:
    explicit OutgoingPacketQueue(std::shared_ptr<netio::PacketPool> pool) : pool_(std::move(pool)) {}
    ~OutgoingPacketQueue();

    OutgoingPacketQueue(const OutgoingPacketQueue&) = delete;
    OutgoingPacketQueue& operator=(const OutgoingPacketQueue&) = delete;

    // True when no drain was pending: the caller must see that `drain` runs.
    bool push(const netio::NetworkPacket& packet);
    // True when nothing is queued and no drain is pending.
    bool idle();
    // Hands every queued packet to `send` in one batch, oldest first, which takes them all;
    // only one thread drains. True when packets came meanwhile: the drain is still pending and
    // the caller must run it again (a new call rather than a loop, so the thread's other work
    // is not held up).
    bool drain(const std::function<void(std::vector<netio::NetworkPacket>& packets)>& send);

private:
    const std::shared_ptr<netio::PacketPool> pool_;
    std::mutex mutex_;
    std::vector<netio::NetworkPacket> queued_;
    // Swapped with `queued_`, so both keep their capacity and the hot path does not allocate.
    std::vector<netio::NetworkPacket> draining_;
    bool drainPending_ = false;
};

}  // namespace tlv::comm
