// The repair packets of the FEC encoder, checked against the format in docs/video-fec.md.
#include "tlv_sdk/src/client/core/media/video/FecEncoder.h"
#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <bitset>
#include <vector>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kFecHeaderOffset = 13;  // RTP header, RED byte
constexpr std::uint64_t kStart = 1765584000000000;

// The fields of one repair packet's FEC header.
struct RepairHeader {
    bool longMask;
    std::uint16_t base;
    std::uint16_t maxLen;
    std::uint64_t mask;
    std::uint32_t repairCount;
    std::uint32_t index;
    std::uint32_t headerSize;
};

RepairHeader parse(const Packet& repair) {
    const std::uint8_t* h = repair.data + kFecHeaderOffset;
    RepairHeader header{};
    header.longMask = (h[0] & 0x40) != 0;
    header.base = utils::rtp::readU16(h + 2);
    header.maxLen = utils::rtp::readU16(h + 10);
    header.mask = utils::rtp::readU16(h + 12);
    if (header.longMask) {
        header.mask |= std::uint64_t{utils::rtp::readU32(h + 14)} << 16;
    }
    header.headerSize = header.longMask ? 20 : 16;
    const std::uint16_t word = static_cast<std::uint16_t>(h[header.headerSize - 2] | (h[header.headerSize - 1] << 8));
    header.repairCount = (word & 0x7F) + 1;
    header.index = (word >> 7) & 0x7F;
    return header;
}

class FecEncoderTest : public ::testing::Test {
protected:
    FecEncoderTest() {
        encoder_.passThrough = [this](const std::shared_ptr<Packet>& packet) { passed_.push_back(packet); };
        encoder_.fecOut = [this](const std::shared_ptr<Packet>& packet) { repairs_.push_back(packet); };
    }

    // A packet as the sender hands it over: RTP header with the send-time extension, RED
    // byte for VP8, then the payload.
    static std::shared_ptr<Packet> media(std::uint16_t sequence, std::uint32_t timestamp, bool marker,
                                         std::vector<std::uint8_t> payload, std::uint64_t pts = kStart) {
        auto packet = std::make_shared<Packet>();
        packet->reserve(Packet::kOutgoingSize);
        std::vector<std::uint8_t> bytes = {0x90, static_cast<std::uint8_t>((marker ? 0x80 : 0) | 116), 0, 0, 0, 0, 0, 0,
                                           0x5E, 0xED, 0x00, 0x01, 0xBE, 0xDE, 0x00, 0x01, 0x22, 0x00, 0x00, 0x00, 100};
        utils::rtp::writeU16(bytes.data() + 2, sequence);
        utils::rtp::writeU32(bytes.data() + 4, timestamp);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        std::copy(bytes.begin(), bytes.end(), packet->data);
        packet->size = static_cast<std::uint32_t>(bytes.size());
        packet->sequenceNumber = sequence;
        packet->rtpTimestamp = timestamp;
        packet->isLastFragment = marker ? 1 : 0;
        packet->pts = pts;
        return packet;
    }

    // count packets of one frame ending in a marker; sizes vary.
    void addFrame(std::uint16_t firstSequence, int count, std::uint64_t pts = kStart) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> payload(50 + (i * 7) % 40, static_cast<std::uint8_t>(i + 1));
            encoder_.addPacket(media(static_cast<std::uint16_t>(firstSequence + i), 9000, i + 1 == count,
                                     std::move(payload), pts));
        }
    }

    // The blocks the repairs describe, as (packets, repair packets) in order.
    std::vector<std::pair<std::size_t, std::uint32_t>> blocks() const {
        std::vector<std::pair<std::size_t, std::uint32_t>> result;
        for (const auto& repair : repairs_) {
            const RepairHeader header = parse(*repair);
            if (header.index == 0) {
                result.emplace_back(std::bitset<64>(header.mask).count(), header.repairCount);
            }
        }
        return result;
    }

    std::shared_ptr<ObjectPool<Packet>> pool_ = std::make_shared<ObjectPool<Packet>>();
    FecEncoder encoder_{std::make_shared<FecJerasure>(), pool_};
    std::vector<std::shared_ptr<Packet>> passed_;
    std::vector<std::shared_ptr<Packet>> repairs_;
};

// The golden repair packet of docs/video-fec.md: with one repair packet the parity is the
// XOR of the data, so every byte can be worked out by hand.
TEST_F(FecEncoderTest, OneRepairPacketMatchesTheDocumentedBytes) {
    encoder_.maxDelay = 0;
    encoder_.addPacket(media(0x1000, 0x00112233, false, {0x01, 0x02, 0x03, 0x04}));
    encoder_.addPacket(media(0x1001, 0x00112233, false, {0x10, 0x20}));
    encoder_.addPacket(media(0x1002, 0x0011AABB, true, {0xA0, 0xB0, 0xC0}));
    ASSERT_EQ(passed_.size(), 3u);
    ASSERT_EQ(repairs_.size(), 1u);

    const std::vector<std::uint8_t> expected = {
        0x10, 0xE4,              // L = 0, parity of byte 0; parity of marker | payload type
        0x10, 0x00,              // base sequence number
        0x00, 0x11, 0xAA, 0xBB,  // parity of the timestamps
        0x00, 0x05,              // parity of the payload lengths 4, 2, 3
        0x00, 0x04,              // maxLen
        0x00, 0x07,              // mask: three packets from the base
        0x00, 0x00,              // m - 1 = 0, j = 0, parity bits 7 and 6 of byte 0 clear
        0xB1, 0x92, 0xC3, 0x04,  // parity of the zero-padded payloads
    };
    const Packet& repair = *repairs_[0];
    ASSERT_EQ(repair.size, kFecHeaderOffset + expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(repair.data + kFecHeaderOffset, repair.data + repair.size), expected);
    EXPECT_EQ(repair.pts, kStart);
    EXPECT_EQ(repair.isLastFragment, 0);
    // The block's packets went back to the pool; the repair packet is the caller's.
    EXPECT_EQ(pool_->idleCount(), 3u);
}

TEST_F(FecEncoderTest, BlockShapesFollowThePendingCount) {
    struct Case {
        int pending;
        std::uint32_t burst;
        std::uint32_t redundancy;
        std::vector<std::pair<std::size_t, std::uint32_t>> blocks;
    };
    const std::vector<Case> cases = {
        // m from 2 while (m + 1) * 256 / 40 < 26: 19 and 25 are, 32 is not.
        {40, 2, 26, {{40, 4}}},
        {60, 1, 25, {{30, 2}, {30, 2}}},
        {100, 1, 25, {{48, 4}, {26, 2}, {26, 2}}},
        {3, 1, 25, {{3, 1}}},
        {2, 2, 200, {{2, 2}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.pending);
        repairs_.clear();
        encoder_.burst = entry.burst;
        encoder_.redundancy = entry.redundancy;
        encoder_.maxDelay = 0;
        addFrame(100, entry.pending);
        EXPECT_EQ(blocks(), entry.blocks);
        // Each block's repair packets count j up from 0 and share the block's base.
        std::uint16_t base = 100;
        std::size_t position = 0;
        for (const auto& block : entry.blocks) {
            for (std::uint32_t j = 0; j < block.second; ++j, ++position) {
                ASSERT_LT(position, repairs_.size());
                const RepairHeader header = parse(*repairs_[position]);
                EXPECT_EQ(header.index, j);
                EXPECT_EQ(header.base, base);
            }
            base = static_cast<std::uint16_t>(base + block.first);
        }
    }
}

TEST_F(FecEncoderTest, BlocksOverSixteenPacketsUseTheLongMask) {
    for (const int count : {16, 17}) {
        repairs_.clear();
        encoder_.maxDelay = 0;
        addFrame(65530, count);  // the numbers wrap inside the block
        ASSERT_FALSE(repairs_.empty());
        const RepairHeader header = parse(*repairs_[0]);
        EXPECT_EQ(header.longMask, count > 16);
        EXPECT_EQ(header.mask, (std::uint64_t{1} << count) - 1);
        EXPECT_EQ(repairs_[0]->size, 13 + header.headerSize + header.maxLen);
    }
}

TEST_F(FecEncoderTest, FrameWithinMaxDelayWaitsForALaterFrameEnd) {
    encoder_.maxDelay = 100;
    addFrame(1, 5, kStart);
    addFrame(6, 5, kStart + 99000);
    EXPECT_TRUE(repairs_.empty());
    EXPECT_EQ(passed_.size(), 10u);  // sent at once all the same
    addFrame(11, 5, kStart + 100000);
    EXPECT_EQ(blocks(), (std::vector<std::pair<std::size_t, std::uint32_t>>{{15, 1}}));
}

TEST_F(FecEncoderTest, ClearReturnsPendingPacketsUnprotected) {
    addFrame(1, 4);
    encoder_.clear();
    EXPECT_EQ(pool_->idleCount(), 4u);
    encoder_.maxDelay = 0;
    addFrame(5, 1);
    EXPECT_EQ(parse(*repairs_.at(0)).mask, 1u);
}

// A receiver holding the repair packets restores lost packets' headers and payloads with
// the same codec, the top bits of the first header byte taken from the last header word.
TEST_F(FecEncoderTest, RepairPacketsRestoreLostPackets) {
    encoder_.maxDelay = 0;
    encoder_.burst = 4;
    addFrame(500, 20);
    std::vector<std::shared_ptr<Packet>> sent;
    for (const auto& packet : passed_) {
        auto copy = std::make_shared<Packet>();
        copy->assign(*packet);
        sent.push_back(copy);
    }
    ASSERT_EQ(repairs_.size(), 4u);
    const RepairHeader header = parse(*repairs_[0]);
    const int k = 20;
    const int m = 4;
    const std::vector<int> lost = {0, 7, 8, 19};

    // Records and padded payloads: data blocks first (lost ones zeroed), then parity.
    std::vector<std::vector<std::uint8_t>> records(k + m, std::vector<std::uint8_t>(10, 0));
    std::vector<std::vector<std::uint8_t>> payloads(k + m, std::vector<std::uint8_t>(header.maxLen, 0));
    for (int i = 0; i < k; ++i) {
        const Packet& packet = *sent[i];
        if (std::find(lost.begin(), lost.end(), i) != lost.end()) {
            continue;
        }
        records[i] = {static_cast<std::uint8_t>(packet.data[0] & 0x3F),
                      static_cast<std::uint8_t>((packet.data[1] & 0x80) | packet.data[20]), 0, 0,
                      packet.data[4], packet.data[5], packet.data[6], packet.data[7],
                      static_cast<std::uint8_t>((packet.size - 21) >> 8), static_cast<std::uint8_t>(packet.size - 21)};
        std::copy(packet.data + 21, packet.data + packet.size, payloads[i].begin());
    }
    for (int j = 0; j < m; ++j) {
        const std::uint8_t* h = repairs_[j]->data + kFecHeaderOffset;
        const std::uint8_t wordHigh = h[header.headerSize - 1];
        records[k + j] = {static_cast<std::uint8_t>((h[0] & 0x3F) | ((wordHigh & 0x40) << 1) | ((wordHigh & 0x80) >> 1)),
                          h[1], 0, 0, h[4], h[5], h[6], h[7], h[8], h[9]};
        std::copy(h + header.headerSize, h + header.headerSize + header.maxLen, payloads[k + j].begin());
    }
    const auto pointers = [](std::vector<std::vector<std::uint8_t>>& blocks) {
        std::vector<std::uint8_t*> result;
        for (auto& block : blocks) {
            result.push_back(block.data());
        }
        return result;
    };
    FecJerasure codec;
    ASSERT_TRUE(codec.setup(k, m));
    std::vector<int> erasures = lost;
    erasures.push_back(-1);
    auto recordPointers = pointers(records);
    auto payloadPointers = pointers(payloads);
    ASSERT_TRUE(codec.decode(erasures.data(), recordPointers.data(), recordPointers.data() + k, 10));
    ASSERT_TRUE(codec.decode(erasures.data(), payloadPointers.data(), payloadPointers.data() + k, header.maxLen));
    for (const int i : lost) {
        SCOPED_TRACE(i);
        const Packet& packet = *sent[i];
        const std::uint16_t length = utils::rtp::readU16(records[i].data() + 8);
        ASSERT_EQ(length, packet.size - 21);
        EXPECT_EQ(records[i][1], (packet.data[1] & 0x80) | 100);
        EXPECT_TRUE(std::equal(records[i].begin() + 4, records[i].begin() + 8, packet.data + 4));
        EXPECT_TRUE(std::equal(payloads[i].begin(), payloads[i].begin() + length, packet.data + 21));
    }
}

}  // namespace
}  // namespace tlv::media::video
