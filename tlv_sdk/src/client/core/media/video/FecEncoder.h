#pragma once

#include "tlv_sdk/src/client/core/media/video/FecCodec.h"
#include "tlv_sdk/src/client/core/media/video/FecFormat.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::media::video {

// Protects sent RTP packets (each carrying a one-byte RED header after its RTP header and
// extension) with Reed-Solomon repair packets, block by block at frame ends; the repair
// packet format is in docs/video-fec.md. Takes ownership of every packet it is given and
// returns it to the pool once its block is encoded. Used from one thread.
class FecEncoder {
public:
    using PacketHandler = std::function<void(const std::shared_ptr<Packet>&)>;

    FecEncoder(std::shared_ptr<FecCodec> codec, std::shared_ptr<ObjectPool<Packet>> pool);

    // Sends the packet on through passThrough at once and keeps it for the next block; a
    // packet that ends a frame closes the pending blocks once they span maxDelay.
    void addPacket(std::shared_ptr<Packet> packet);
    // Returns the pending packets to the pool unprotected.
    void clear();

    std::uint32_t redundancy = 25;  // repair share in 1/256 units
    std::uint32_t maxDelay = 100;   // ms of capture time a block may span before it is closed
    std::uint32_t burst = 1;        // repair packets per block at least (at most the block size)

    PacketHandler passThrough;
    // Receives each repair packet with room for the RTP header and the RED byte in front.
    PacketHandler fecOut;

private:
    static constexpr std::uint32_t kMaxBlock = 48;

    using Record = std::array<std::uint8_t, fec::kRecordSize>;

    std::uint32_t repairCountFor(std::uint32_t blockSize) const;
    void encodeBlock(std::uint32_t n, std::uint32_t m, std::uint64_t time);
    std::uint32_t payloadOffsetOf(const Packet& packet) const;

    std::shared_ptr<FecCodec> codec_;
    std::shared_ptr<ObjectPool<Packet>> pool_;
    std::deque<std::shared_ptr<Packet>> pending_;
    const bool red_ = true;  // every protected packet carries the one-byte RED header
    // Reused between blocks.
    std::vector<Record> records_;
    std::vector<Record> recordParity_;
    std::vector<std::uint8_t> payloads_;
};

}  // namespace tlv::media::video
