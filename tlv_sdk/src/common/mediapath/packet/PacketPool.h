#pragma once

#include "tlv_sdk/src/common/mediapath/packet/NetworkPacket.h"

#include <boost/pool/pool.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <cstdint>

namespace tlv::netio {

// Fixed-size packet chunks recycled through a free list, so the media path never allocates
// per packet. Shared by everything that holds packets from it; thread-safe.
class PacketPool {
public:
    static constexpr std::uint8_t kHeadroom = 50;
    static constexpr unsigned kFirstBlockChunks = 32;

    explicit PacketPool(std::uint32_t chunkSize);

    PacketPool(const PacketPool&) = delete;
    PacketPool& operator=(const PacketPool&) = delete;

    // Fills packet for a payload of payloadLength bytes with kHeadroom bytes in front.
    // Returns false and leaves packet untouched when payload and headroom do not fit a chunk
    // or no memory can be obtained.
    [[nodiscard]] bool allocate(std::uint16_t payloadLength, NetworkPacket& packet);

    // Returns the packet's chunk to the pool; the packet is cleared so it cannot be
    // released twice through the same object. An empty packet is ignored.
    void release(NetworkPacket& packet);

    // Bytes of every chunk: a packet's payload may grow up to the end of its chunk.
    std::uint32_t chunkSize() const { return chunkSize_; }
    // Chunks handed out and not yet released: a leak shows here.
    std::size_t chunksInUse();

private:
    const std::uint32_t chunkSize_;
    boost::pool<> chunks_;
    boost::mutex mutex_;
    std::size_t inUse_ = 0;
};

}  // namespace tlv::netio
