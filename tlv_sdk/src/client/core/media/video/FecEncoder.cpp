/*
 * Groups outgoing RTP packets into blocks and emits repair packets from which lost ones can be
 * rebuilt. addPacket sends each packet on, queues it, and at a frame end that closes the span cuts
 * the queue into blocks for encodeBlock. There the codec runs with one matrix over small header
 * records and then over padded payloads, and both parities end up in the same repair packet. Both
 * handlers must be set before the first packet, since they are called without a check.
 */
#include "tlv_sdk/src/client/core/media/video/FecEncoder.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace tlv::media::video {
namespace {

using utils::rtp::kRtpFixedHeaderSize;

}  // namespace

FecEncoder::FecEncoder(std::shared_ptr<FecCodec> codec, std::shared_ptr<ObjectPool<Packet>> pool)
    : codec_(std::move(codec)), pool_(std::move(pool)) {}

void FecEncoder::addPacket(std::shared_ptr<Packet> packet) {
    passThrough(packet);
    // Read before the move below empties the pointer.
    const bool endsFrame = packet->isLastFragment != 0;
    pending_.push_back(std::move(packet));
    // Rounded to the nearest millisecond: with maxDelay 100, a span of 99500 µs already counts as
    // 100.
    const std::uint64_t age = (pending_.back()->pts - pending_.front()->pts + 500) / 1000;
    if (age < maxDelay || !endsFrame) {
        return;
    }
    // Repair packets of all blocks cut here carry the newest pts, even where a block's own packets
    // are older.
    const std::uint64_t time = pending_.back()->pts;
    while (!pending_.empty()) {
        // 100 pending packets become 48, then the remaining 52 split into 26 and 26. encodeBlock
        // removes what it encodes, which ends the loop.
        const auto count = static_cast<std::uint32_t>(pending_.size());
        // Between one and two full blocks: two halves rather than a full block and a runt.
        const std::uint32_t limit = (count > kMaxBlock && count < 2 * kMaxBlock) ? count / 2 : kMaxBlock;
        const std::uint32_t n = std::min(limit, count);
        encodeBlock(n, repairCountFor(n), time);
    }
}

void FecEncoder::clear() {
    pool_->releaseAll(pending_);
    pending_.clear();
}

// Stops once one more packet would reach the redundancy share, so the count rounds down. With
// redundancy 25 and burst 1, a block of 48 gets 4, because 5 * 256 / 48 = 26. blockSize must not
// be 0, as it is a divisor.
std::uint32_t FecEncoder::repairCountFor(std::uint32_t blockSize) const {
    std::uint32_t m = std::min(blockSize, burst);
    while ((m + 1) * 256 / blockSize < redundancy) {
        ++m;
    }
    return m;
}

// The RED byte counts as header here; its payload type is protected through the header record
// instead.
std::uint32_t FecEncoder::payloadOffsetOf(const Packet& packet) const {
    return fec::headerLengthOf(packet) + (red_ ? 1 : 0);
}

void FecEncoder::encodeBlock(std::uint32_t n, std::uint32_t m, std::uint64_t time) {
    const std::uint32_t red = red_ ? 1 : 0;
    std::uint32_t maxLen = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Packet& packet = *pending_[i];
        // A packet shorter than its offset counts as empty; the unsigned subtraction would
        // otherwise wrap to a huge length.
        maxLen = std::max(maxLen, packet.size - std::min(packet.size, payloadOffsetOf(packet)));
    }
    const bool longMask = n > fec::kShortMaskLimit;
    const std::uint32_t headerSize = longMask ? fec::kLongHeaderSize : fec::kHeaderSize;
    const std::uint32_t repairSize = kRtpFixedHeaderSize + red + headerSize + maxLen;

    // Header records and zero-padded payloads of the data packets; the mask of their numbers.
    records_.assign(n, Record{});
    // The codec needs blocks of equal length, so shorter payloads end in zeros. Their true lengths
    // are protected in the records.
    payloads_.assign(static_cast<std::size_t>(n) * maxLen, 0);
    std::uint64_t mask = 0;
    const std::uint16_t base = pending_.front()->sequenceNumber;
    std::vector<std::uint8_t*> dataRecords(n);
    std::vector<std::uint8_t*> dataPayloads(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Packet& packet = *pending_[i];
        const std::uint32_t offset = std::min(packet.size, payloadOffsetOf(packet));
        const std::uint32_t length = packet.size - offset;
        Record& record = records_[i];
        // Drops the two RTP version bits and keeps padding, extension and CSRC count.
        record[0] = packet.data[0] & 0x3F;
        const std::uint8_t payloadType = red_ ? (packet.data[offset - 1] & 0x7F) : (packet.data[1] & 0x7F);
        record[1] = static_cast<std::uint8_t>((packet.data[1] & 0x80) | payloadType);
        // The timestamp. Bytes 2 and 3 stay zero because sequence numbers travel as base and mask.
        std::memcpy(record.data() + 4, packet.data + 4, 4);
        utils::rtp::writeU16(record.data() + 8, static_cast<std::uint16_t>(length));
        dataRecords[i] = record.data();
        dataPayloads[i] = payloads_.data() + static_cast<std::size_t>(i) * maxLen;
        std::memcpy(dataPayloads[i], packet.data + offset, length);
        // The cast keeps the distance right across wrap-around: base 65534 and number 1 give bit
        // 3.
        const auto bit = static_cast<std::uint16_t>(packet.sequenceNumber - base);
        if (bit < 64) {
            mask |= std::uint64_t{1} << bit;
        }
    }

    std::vector<std::shared_ptr<Packet>> repairs(m);
    recordParity_.assign(m, Record{});
    std::vector<std::uint8_t*> parityRecords(m);
    std::vector<std::uint8_t*> parityPayloads(m);
    for (std::uint32_t j = 0; j < m; ++j) {
        auto repair = pool_->acquire();
        repair->reset();
        repair->reserve(std::max(Packet::kOutgoingSize, repairSize));
        // Clears the room for the RTP header and RED byte too, which leaves here as zeros.
        std::memset(repair->data, 0, repairSize);
        repair->size = repairSize;
        repair->pts = time;
        repair->isLastFragment = 0;
        repairs[j] = repair;
        parityRecords[j] = recordParity_[j].data();
        // Payload parity is written straight into the repair packet, while record parity goes
        // through recordParity_ because its bits are rearranged below.
        parityPayloads[j] = repair->data + kRtpFixedHeaderSize + red + headerSize;
    }

    codec_->setup(static_cast<int>(n), static_cast<int>(m));
    codec_->encode(dataRecords.data(), parityRecords.data(), fec::kRecordSize);
    if (maxLen > 0) {
        codec_->encode(dataPayloads.data(), parityPayloads.data(), static_cast<int>(maxLen));
    }

    for (std::uint32_t j = 0; j < m; ++j) {
        const Record& parity = recordParity_[j];
        std::uint8_t* header = repairs[j]->data + kRtpFixedHeaderSize + red;
        header[0] = static_cast<std::uint8_t>((longMask ? fec::kLongMaskFlag : 0) | (parity[0] & 0x3F));
        header[1] = parity[1];
        utils::rtp::writeU16(header + 2, base);
        // Copies the parity of timestamp and length together, into header bytes 4 to 9.
        std::memcpy(header + 4, parity.data() + 4, 6);
        utils::rtp::writeU16(header + 10, static_cast<std::uint16_t>(maxLen));
        utils::rtp::writeU16(header + 12, static_cast<std::uint16_t>(mask));
        if (longMask) {
            utils::rtp::writeU32(header + 14, static_cast<std::uint32_t>(mask >> 16));
        }
        // The two top bits of the parity's first byte make room for L and travel here.
        const auto word = static_cast<std::uint16_t>(((m - 1) & 0x7F) | ((j & 0x7F) << 7) |
                                                     (((parity[0] >> 7) & 1) << 14) | (((parity[0] >> 6) & 1) << 15));
        // With m = 4, j = 2 and both parity bits clear, the word is 3 | 2 << 7 = 0x0103, stored as
        // 03 01, the order trailerWord reads.
        header[headerSize - 2] = static_cast<std::uint8_t>(word & 0xFF);
        header[headerSize - 1] = static_cast<std::uint8_t>(word >> 8);
    }
    for (const auto& repair : repairs) {
        fecOut(repair);
    }
    // Holds the references while the queue lets go of them, so the n media packets can go back to
    // the pool. The repair packets are not returned here.
    std::vector<std::shared_ptr<Packet>> block(pending_.begin(), pending_.begin() + n);
    pending_.erase(pending_.begin(), pending_.begin() + n);
    pool_->releaseAll(block);
}

}  // namespace tlv::media::video
