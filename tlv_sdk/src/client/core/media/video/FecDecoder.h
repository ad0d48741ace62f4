#pragma once

#include "tlv_sdk/src/client/core/media/video/FecCodec.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::media::video {

// Rebuilds lost media packets of one received video stream from a block's repair packets
// (docs/video-fec.md). Each attempt stands alone; rebuilt packets, and stand-ins for the
// block's missing repair packets, leave through recoveredOut. Lengths come from the wire:
// a block whose protected length cannot fit an outgoing-size packet is not attempted, and
// nothing is read or written past a packet's buffer.
class FecDecoder {
public:
    using PacketHandler = std::function<void(const std::shared_ptr<Packet>&)>;

    explicit FecDecoder(std::shared_ptr<ObjectPool<Packet>> packetPool);

    // Both lists oldest first: the block's repair packets (RED byte removed) and the media
    // packets that may belong to it. The lists' packets stay the caller's.
    void recover(const std::vector<std::shared_ptr<Packet>>& fecPackets,
                 const std::vector<std::shared_ptr<Packet>>& mediaCandidates);
    // Returns the stand-ins of an attempt in progress to the pool.
    void reset();

    PacketHandler recoveredOut;

private:
    struct FecState {
        std::uint32_t ssrc = 0;
        std::uint32_t timestamp = 0;
        bool longMask = false;
        std::uint16_t base = 0;
        std::uint16_t firstFecSeq = 0;
        std::uint8_t fecPayloadType = 0;
        std::uint64_t mask = 0;
        std::uint32_t protectedLength = 0;
        std::uint32_t n = 0;
        std::uint32_t m = 0;
        std::vector<std::shared_ptr<Packet>> fecPackets;  // by index, stand-ins where missing
        std::vector<int> missingFecIndices;
        std::vector<std::shared_ptr<Packet>> fecPlaceholders;
        std::vector<std::shared_ptr<Packet>> mediaPackets;  // in position order, stand-ins where missing
        std::vector<int> missingPositions;
        std::vector<int> missingIndices;  // into mediaPackets: the positions while the mask is contiguous
        std::vector<std::shared_ptr<Packet>> mediaPlaceholders;
        std::uint32_t headerSize() const;
    };

    // False when no repair packet describes a block we can attempt.
    bool readFecPackets(const std::vector<std::shared_ptr<Packet>>& fecPackets);
    void addFecPlaceholder(std::uint32_t index);
    void matchMedia(const std::vector<std::shared_ptr<Packet>>& mediaCandidates);
    void addMediaPlaceholder(int position);
    bool decodeHeaders(const std::vector<int>& erasures);
    bool decodePayloads(const std::vector<int>& erasures);
    void handOn();

    std::shared_ptr<ObjectPool<Packet>> packetPool_;
    std::shared_ptr<FecCodec> codec_;
    std::unique_ptr<FecState> state_;
};

}  // namespace tlv::media::video
