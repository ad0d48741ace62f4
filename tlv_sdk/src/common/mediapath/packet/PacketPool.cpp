#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

namespace tlv::netio {

PacketPool::PacketPool(std::uint32_t chunkSize)
    : chunkSize_(chunkSize), chunks_(chunkSize, kFirstBlockChunks, 0) {}

bool PacketPool::allocate(std::uint16_t payloadLength, NetworkPacket& packet) {
    const std::uint32_t needed = std::uint32_t{payloadLength} + kHeadroom;
    if (needed > chunkSize_ || needed > UINT16_MAX) {
        return false;
    }
    void* chunk = nullptr;
    {
        boost::mutex::scoped_lock lock(mutex_);
        chunk = chunks_.malloc();
        if (chunk != nullptr) {
            ++inUse_;
        }
    }
    if (chunk == nullptr) {
        return false;
    }
    packet.data = static_cast<std::uint8_t*>(chunk) + kHeadroom;
    packet.length = payloadLength;
    packet.capacity = static_cast<std::uint16_t>(needed);
    packet.headroom = kHeadroom;
    return true;
}

void PacketPool::release(NetworkPacket& packet) {
    if (packet.data == nullptr) {
        return;
    }
    void* chunk = packet.data - packet.headroom;
    {
        boost::mutex::scoped_lock lock(mutex_);
        chunks_.free(chunk);
        --inUse_;
    }
    packet = NetworkPacket{};
}

std::size_t PacketPool::chunksInUse() {
    boost::mutex::scoped_lock lock(mutex_);
    return inUse_;
}

}  // namespace tlv::netio
