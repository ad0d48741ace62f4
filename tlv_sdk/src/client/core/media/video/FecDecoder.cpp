/*
 * Rebuilds lost media packets of one protected block from its repair packets. recover reads the
 * block's layout from the repair packets, lines the media candidates up with it, and fills each
 * gap with a pooled placeholder. It then decodes first the header records and then the payloads
 * into those placeholders. The work shares one FecState that lives only during a call: either
 * handOn passes the placeholders to recoveredOut, or reset gives them back to the pool.
 */
#include "tlv_sdk/src/client/core/media/video/FecDecoder.h"

#include "tlv_sdk/src/client/core/media/video/FecFormat.h"
#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <array>
#include <bitset>
#include <cstring>

namespace tlv::media::video {
namespace {

using utils::rtp::kRtpFixedHeaderSize;

constexpr int kMaxPositions = 64;
constexpr std::uint8_t kVersion2 = 0x80;
constexpr std::uint8_t kPaddingBit = 0x20;

bool hasBit(std::uint64_t mask, int position) { return ((mask >> position) & 1) != 0; }

// The header record of a received media packet: its RTP header bytes 0-9 with the
// sequence number cleared and the payload length in place of the SSRC's first half.
void writeRecord(const Packet& packet, std::uint8_t* record) {
    std::memcpy(record, packet.data, fec::kRecordSize);
    // Clears the two version bits; the padding, extension and CSRC count bits stay part of the
    // record.
    record[0] &= 0x3F;
    record[2] = record[3] = 0;
    const std::uint32_t payload = packet.size - fec::headerLengthOf(packet);
    // The length is coded along with the header, which is how the size of a lost packet can be
    // found again.
    utils::rtp::writeU16(record + 8, static_cast<std::uint16_t>(payload));
}

// The record parity of a repair packet: the first byte's top bits come back from the trailer.
void writeParityRecord(const Packet& repair, std::uint32_t headerSize, std::uint8_t* record) {
    const std::uint8_t* header = repair.data + kRtpFixedHeaderSize;
    const std::uint16_t word = fec::trailerWord(header, headerSize);
    std::memcpy(record, header, fec::kRecordSize);
    // Bit 14 of the trailer word becomes the top bit and bit 15 the one below it; the lower six
    // bits come from the header itself.
    record[0] = static_cast<std::uint8_t>((header[0] & 0x3F) | (((word >> 14) & 1) << 7) | (((word >> 15) & 1) << 6));
    record[2] = record[3] = 0;
}

}  // namespace

std::uint32_t FecDecoder::FecState::headerSize() const { return longMask ? fec::kLongHeaderSize : fec::kHeaderSize; }

FecDecoder::FecDecoder(std::shared_ptr<ObjectPool<Packet>> packetPool)
    : packetPool_(std::move(packetPool)), codec_(std::make_shared<FecJerasure>()) {}

// Both packet lists should be in sequence order, because the matching steps go forward only. On
// failure nothing is handed on, not even packets whose headers were already rebuilt.
void FecDecoder::recover(const std::vector<std::shared_ptr<Packet>>& fecPackets,
                         const std::vector<std::shared_ptr<Packet>>& mediaCandidates) {
    reset();
    if (!readFecPackets(fecPackets)) {
        reset();
        return;
    }
    matchMedia(mediaCandidates);
    FecState& state = *state_;
    // No media packet is missing, so decoding is skipped, but placeholders for missing repair
    // packets are still handed on.
    if (state.missingIndices.empty()) {
        handOn();
        return;
    }
    // m repair blocks can make up for at most m missing blocks of either kind. With m = 3, two
    // media packets and one repair packet may be missing, but not two of each.
    if (state.missingIndices.size() + state.missingFecIndices.size() > state.m) {
        reset();
        return;
    }
    // The codec numbers media blocks from 0 to n-1 and repair blocks from n on: with n = 10,
    // missing repair packet 1 becomes 11. The list has to end with -1.
    std::vector<int> erasures = state.missingIndices;
    for (const int index : state.missingFecIndices) {
        erasures.push_back(static_cast<int>(state.n) + index);
    }
    erasures.push_back(-1);
    if (!decodeHeaders(erasures)) {
        TLV_LOG_WARN_LIMITED("failed to recover header");
        reset();
        return;
    }
    if (!decodePayloads(erasures)) {
        TLV_LOG_WARN_LIMITED("failed to recover payload");
        reset();
        return;
    }
    handOn();
}

// Only the placeholders go back to the pool. Received packets belong to others as well, so just
// the references to them are dropped.
void FecDecoder::reset() {
    if (!state_) {
        return;
    }
    packetPool_->releaseAll(state_->mediaPlaceholders);
    packetPool_->releaseAll(state_->fecPlaceholders);
    state_.reset();
}

// The first repair packet with plausible values fixes the layout of the block, and later ones are
// checked against it. Afterwards fecPackets holds exactly m entries, received or placeholder, each
// at its own index.
bool FecDecoder::readFecPackets(const std::vector<std::shared_ptr<Packet>>& fecPackets) {
    for (const auto& repair : fecPackets) {
        if (repair->size < kRtpFixedHeaderSize + fec::kHeaderSize) {
            continue;
        }
        const std::uint8_t* header = repair->data + kRtpFixedHeaderSize;
        const bool longMask = (header[0] & fec::kLongMaskFlag) != 0;
        const std::uint32_t headerSize = longMask ? fec::kLongHeaderSize : fec::kHeaderSize;
        if (repair->size < kRtpFixedHeaderSize + headerSize) {
            continue;
        }
        const std::uint16_t word = fec::trailerWord(header, headerSize);
        // Bits 7 to 13 hold the index of the repair packet and the low seven bits hold m - 1:
        // 0x0102 means index 2 of 3.
        const std::uint32_t index = (word >> 7) & 0x7F;
        if (!state_) {
            const std::uint32_t protectedLength = utils::rtp::readU16(header + 10);
            std::uint64_t mask = utils::rtp::readU16(header + 12);
            if (longMask) {
                // The long form adds 32 bits above the first 16, so positions 16 to 47 can be
                // protected too.
                mask |= std::uint64_t{utils::rtp::readU32(header + 14)} << 16;
            }
            const std::uint32_t m = (word & 0x7F) + 1;
            // Each set bit stands for one protected media packet, so their number is the codec's
            // count of data blocks.
            const auto n = static_cast<std::uint32_t>(std::bitset<kMaxPositions>(mask).count());
            // Rebuilt packets must fit an outgoing-size buffer. No sender makes more repair
            // than media packets: such a block only costs decoding time.
            if (kRtpFixedHeaderSize + headerSize + protectedLength > Packet::kOutgoingSize || n == 0 || m > n ||
                index >= m) {
                continue;
            }
            state_ = std::make_unique<FecState>();
            state_->ssrc = utils::rtp::readU32(repair->data + 8);
            state_->timestamp = utils::rtp::readU32(repair->data + 4);
            state_->longMask = longMask;
            state_->base = utils::rtp::readU16(header + 2);
            // Sequence numbers wrap at 16 bits: number 1 with index 2 puts the first repair packet
            // at 65535.
            state_->firstFecSeq = static_cast<std::uint16_t>(repair->sequenceNumber - index);
            state_->fecPayloadType = repair->type;
            state_->mask = mask;
            state_->protectedLength = protectedLength;
            state_->n = n;
            state_->m = m;
        }
        FecState& state = *state_;
        // Later, repeated or cut-short repair packets add nothing usable.
        if (longMask != state.longMask || index >= state.m || index < state.fecPackets.size() ||
            repair->size < kRtpFixedHeaderSize + headerSize + state.protectedLength) {
            continue;
        }
        // If index 2 follows index 0, a placeholder takes index 1 first. A packet with index 1
        // that comes later in the list is then skipped, because its place is taken.
        while (state.fecPackets.size() < index) {
            addFecPlaceholder(static_cast<std::uint32_t>(state.fecPackets.size()));
        }
        state.fecPackets.push_back(repair);
    }
    if (!state_) {
        return false;
    }
    while (state_->fecPackets.size() < state_->m) {
        addFecPlaceholder(static_cast<std::uint32_t>(state_->fecPackets.size()));
    }
    return true;
}

void FecDecoder::addFecPlaceholder(std::uint32_t index) {
    FecState& state = *state_;
    // Rounded to a multiple of 8 with spare room for the headers: a protected length of 1000 gives
    // 1040 bytes.
    const std::uint32_t size = ((state.protectedLength + 39) & ~7U) + 8;
    std::shared_ptr<Packet> packet = packetPool_->acquire();
    packet->reset();
    packet->reserve(std::max(Packet::kOutgoingSize, size));
    std::memset(packet->data, 0, size);
    packet->size = size;
    packet->rtpTimestamp = state.timestamp;
    packet->sequenceNumber = static_cast<std::uint16_t>(state.firstFecSeq + index);
    packet->type = state.fecPayloadType;
    // Version 2 without padding, extension or CSRC list. The fields below give the placeholder the
    // number, timestamp and SSRC of the repair packet it replaces.
    packet->data[0] = 0x80;
    packet->data[1] = state.fecPayloadType & 0x7F;
    utils::rtp::writeU16(packet->data + 2, packet->sequenceNumber);
    utils::rtp::writeU32(packet->data + 4, state.timestamp);
    utils::rtp::writeU32(packet->data + 8, state.ssrc);
    utils::rtp::writeU16(packet->data + kRtpFixedHeaderSize + 2, state.base);
    state.fecPackets.push_back(packet);
    state.fecPlaceholders.push_back(packet);
    state.missingFecIndices.push_back(static_cast<int>(index));
}

// Fills mediaPackets in rising position with one entry per mask bit, so that an entry's index is
// its block number in the codec. A candidate that comes after one with a higher position finds its
// bit already cleared and is passed over.
void FecDecoder::matchMedia(const std::vector<std::shared_ptr<Packet>>& mediaCandidates) {
    FecState& state = *state_;
    std::uint64_t unmatched = state.mask;
    const auto fillBelow = [&](int limit) {
        for (int position = 0; position < limit; ++position) {
            if (hasBit(unmatched, position)) {
                addMediaPlaceholder(position);
                unmatched &= ~(std::uint64_t{1} << position);
            }
        }
    };
    for (const auto& candidate : mediaCandidates) {
        if (unmatched == 0) {
            break;
        }
        // The 16-bit cast handles wrapping: with base 65534, sequence number 1 is position 3. A
        // packet from just before the base gets a position near 65535 and is rejected.
        const int position = static_cast<std::uint16_t>(candidate->sequenceNumber - state.base);
        if (position >= kMaxPositions || !hasBit(unmatched, position) || candidate->size < kRtpFixedHeaderSize) {
            continue;
        }
        // Protected positions below this candidate were not seen, so their placeholders must go in
        // before it to keep the order.
        fillBelow(position);
        state.mediaPackets.push_back(candidate);
        unmatched &= ~(std::uint64_t{1} << position);
    }
    // Whatever is still unmatched lies behind the last matched candidate and is missing too.
    fillBelow(kMaxPositions);
}

void FecDecoder::addMediaPlaceholder(int position) {
    FecState& state = *state_;
    std::shared_ptr<Packet> packet = packetPool_->acquire();
    packet->reset();
    // Leaves room for the fixed RTP header and the whole protected length, since payload decoding
    // writes that much even for a shorter packet: 1000 gives 1024 bytes.
    packet->reserve(std::max(Packet::kOutgoingSize, ((state.protectedLength + 19) & ~7U) + 8));
    // The index counts protected packets and tells the codec which block to restore; the position
    // is the distance from the base and gives the sequence number. If positions 0, 2 and 5 are
    // protected and 5 is lost, its index is 2 and its position 5.
    state.missingIndices.push_back(static_cast<int>(state.mediaPackets.size()));
    state.missingPositions.push_back(position);
    state.mediaPackets.push_back(packet);
    state.mediaPlaceholders.push_back(packet);
}

bool FecDecoder::decodeHeaders(const std::vector<int>& erasures) {
    FecState& state = *state_;
    using Record = std::array<std::uint8_t, 16>;
    // Blocks for missing packets stay zero until the codec fills in the media ones.
    std::vector<Record> records(state.n + state.m, Record{});
    std::vector<std::uint8_t*> pointers;
    for (std::uint32_t i = 0; i < state.n + state.m; ++i) {
        pointers.push_back(records[i].data());
    }
    // missingIndices is in rising order, so a single cursor is enough to tell which records to
    // leave out.
    std::size_t missing = 0;
    for (std::uint32_t i = 0; i < state.n; ++i) {
        if (missing < state.missingIndices.size() && state.missingIndices[missing] == static_cast<int>(i)) {
            ++missing;
            continue;
        }
        writeRecord(*state.mediaPackets[i], records[i].data());
    }
    std::size_t missingFec = 0;
    for (std::uint32_t j = 0; j < state.m; ++j) {
        if (missingFec < state.missingFecIndices.size() && state.missingFecIndices[missingFec] == static_cast<int>(j)) {
            ++missingFec;
            continue;
        }
        writeParityRecord(*state.fecPackets[j], state.headerSize(), records[state.n + j].data());
    }
    // This setup also serves decodePayloads, which does not repeat it, so the headers have to be
    // decoded first.
    if (!codec_->setup(static_cast<int>(state.n), static_cast<int>(state.m)) ||
        !codec_->decode(erasures.data(), pointers.data(), pointers.data() + state.n, fec::kRecordSize)) {
        return false;
    }
    for (std::size_t k = 0; k < state.missingIndices.size(); ++k) {
        const Record& record = records[state.missingIndices[k]];
        const std::uint32_t payload = utils::rtp::readU16(record.data() + 8);
        // A rebuilt length above the protected one cannot be right and could exceed the buffer, so
        // the whole block is given up.
        if (payload > state.protectedLength) {
            return false;
        }
        Packet& packet = *state.mediaPackets[state.missingIndices[k]];
        // Restores the marker bit, payload type and timestamp. Bytes 8 and 9 hold the payload
        // length at this point, so the SSRC must be written after the copy.
        std::memcpy(packet.data, record.data(), fec::kRecordSize);
        // The record's payload begins after the lost packet's CSRC list and extension, and
        // neither is rebuilt: version 2 and the padding bit alone stay.
        packet.data[0] = static_cast<std::uint8_t>((packet.data[0] & kPaddingBit) | kVersion2);
        utils::rtp::writeU16(packet.data + 2, static_cast<std::uint16_t>(state.base + state.missingPositions[k]));
        utils::rtp::writeU32(packet.data + 8, state.ssrc);
        packet.size = kRtpFixedHeaderSize + payload;
    }
    return true;
}

bool FecDecoder::decodePayloads(const std::vector<int>& erasures) {
    FecState& state = *state_;
    // Every protected payload is empty, so the rebuilt headers are already the complete packets.
    if (state.protectedLength == 0) {
        return true;
    }
    std::vector<std::uint8_t*> data;
    std::size_t missing = 0;
    for (std::uint32_t i = 0; i < state.n; ++i) {
        Packet& packet = *state.mediaPackets[i];
        if (missing < state.missingIndices.size() && state.missingIndices[missing] == static_cast<int>(i)) {
            ++missing;
            // The payload is decoded straight behind the fixed header, where the size set by
            // decodeHeaders expects it. Bytes beyond that size are only padding.
            data.push_back(packet.data + kRtpFixedHeaderSize);
            continue;
        }
        // Received packets are coded in place, zero-padded to the protected length.
        const std::uint32_t offset = fec::headerLengthOf(packet);
        const std::uint32_t end = offset + state.protectedLength;
        // The buffer of a received packet must have room for the padding behind its data;
        // otherwise the block is not decoded.
        if (end > packet.maxSize) {
            return false;
        }
        if (packet.size < end) {
            // The coding covers blocks of equal length, so shorter payloads count as followed by
            // zeros. The packet's size is left alone, so its other users do not see the padding.
            std::memset(packet.data + packet.size, 0, end - packet.size);
        }
        data.push_back(packet.data + offset);
    }
    std::vector<std::uint8_t*> coding;
    for (const auto& repair : state.fecPackets) {
        coding.push_back(repair->data + kRtpFixedHeaderSize + state.headerSize());
    }
    return codec_->decode(erasures.data(), data.data(), coding.data(), static_cast<int>(state.protectedLength));
}

void FecDecoder::handOn() {
    // Taken out first: what receives them may reset this decoder.
    std::vector<std::shared_ptr<Packet>> rebuilt = std::move(state_->mediaPlaceholders);
    std::vector<std::shared_ptr<Packet>> standIns = std::move(state_->fecPlaceholders);
    // Clears the state directly instead of through the decoder's own reset, which would return
    // placeholders to the pool. The two local lists own them from here on.
    state_.reset();
    for (const auto& packet : rebuilt) {
        // Decoding filled only the raw header bytes, so the packet's own fields are read back from
        // them before it goes out.
        packet->isLastFragment = (packet->data[1] & 0x80) ? 1 : 0;
        packet->type = packet->data[1] & 0x7F;
        packet->sequenceNumber = utils::rtp::readU16(packet->data + 2);
        packet->rtpTimestamp = utils::rtp::readU32(packet->data + 4);
        recoveredOut(packet);
    }
    // Placeholders for repair packets follow the rebuilt media. Their fields were set when they
    // were created, so they go out unchanged.
    for (const auto& packet : standIns) {
        recoveredOut(packet);
    }
}

}  // namespace tlv::media::video
