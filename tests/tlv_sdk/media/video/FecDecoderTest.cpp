// Lost packets rebuilt from the FEC encoder's repair packets, as a receiver sees them (RED
// byte removed).
#include "tlv_sdk/src/client/core/media/video/FecDecoder.h"
#include "tlv_sdk/src/client/core/media/video/FecEncoder.h"
#include "tlv_sdk/src/client/core/media/video/FecFormat.h"
#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

// A block of 4 with its two repair packets ends exactly at 65535; a block of 20 wraps between
// media packets 5 (65535) and 6 (0).
constexpr std::uint16_t kFirstSeq = 65530;  // blocks cross the wrap

Bytes bytesOf(const Packet& packet) { return Bytes(packet.data, packet.data + packet.size); }

// A packet as the receiver holds it: the RED byte at `redOffset` taken out, fields parsed.
std::shared_ptr<Packet> received(const Packet& sent, std::uint32_t redOffset) {
    // The bytes are copied into a new packet, so the result stays valid whatever the encoder later
    // does with `sent`.
    auto packet = std::make_shared<Packet>();
    packet->reserve(Packet::kOutgoingSize);
    std::copy(sent.data, sent.data + redOffset, packet->data);
    std::copy(sent.data + redOffset + 1, sent.data + sent.size, packet->data + redOffset);
    packet->size = sent.size - 1;
    // With RED gone, byte 1 keeps the sent marker bit but takes its payload type from the RED
    // byte: marker set and kRed become marker set and kVp8.
    packet->data[1] = static_cast<std::uint8_t>((sent.data[1] & 0x80) | (sent.data[redOffset] & 0x7F));
    packet->type = packet->data[1] & 0x7F;
    packet->isLastFragment = (packet->data[1] & 0x80) ? 1 : 0;
    packet->sequenceNumber = utils::rtp::readU16(packet->data + 2);
    packet->rtpTimestamp = utils::rtp::readU32(packet->data + 4);
    return packet;
}

// One block from the encoder, as received: media and repair packets in sequence order.
class FecDecoderTest : public ::testing::Test {
protected:
    // `csrcCount` CSRCs in every media packet, `paddingBit` set in their first byte.
    void encodeBlock(int count, std::uint32_t burst, std::uint8_t csrcCount = 0, bool paddingBit = false) {
        // The encoder gets a pool of its own, so the idle count of pool_ reflects the decoder
        // alone.
        auto pool = std::make_shared<ObjectPool<Packet>>();
        FecEncoder encoder(std::make_shared<FecJerasure>(), pool);
        encoder.burst = burst;
        encoder.maxDelay = 0;
        std::uint16_t sequence = kFirstSeq;
        // The RED byte follows the 12-byte fixed header, the CSRCs and 8 bytes of extension (a
        // 4-byte header and one word). Two CSRCs put it at 28.
        const std::uint32_t redOffset = 20 + 4U * csrcCount;
        encoder.passThrough = [&](const std::shared_ptr<Packet>& packet) {
            media_.push_back(received(*packet, redOffset));
        };
        encoder.fecOut = [&](const std::shared_ptr<Packet>& packet) {
            // As the sender's reporter stamps it, with the FEC type in the RED byte.
            packet->data[0] = 0x80;
            packet->data[1] = kRed;
            // Repair packets continue the media numbering: after media 65530 to 65533 they get
            // 65534 and 65535.
            packet->sequenceNumber = sequence++;
            utils::rtp::writeU16(packet->data + 2, packet->sequenceNumber);
            utils::rtp::writeU32(packet->data + 4, 0x01020304);
            utils::rtp::writeU32(packet->data + 8, kSsrc);
            packet->data[12] = kFec;
            // A repair packet has neither CSRCs nor an extension, so its RED byte comes right
            // after the fixed header.
            repairs_.push_back(received(*packet, 12));
        };
        for (int i = 0; i < count; ++i) {
            auto packet = std::make_shared<Packet>();
            packet->reserve(Packet::kOutgoingSize);
            Bytes bytes = {0x90, static_cast<std::uint8_t>(((i + 1) % 3 == 0 ? 0x80 : 0) | kRed), 0, 0, 0, 0, 0, 0,
                           0x5E, 0xED, 0x00, 0x01, 0xBE, 0xDE, 0x00, 0x01, 0x22, 0x00, 0x00, static_cast<std::uint8_t>(i), kVp8};
            utils::rtp::writeU16(bytes.data() + 2, sequence);
            // Three packets share a timestamp, so a block of 4 spans two frames and the rebuilt
            // timestamp cannot simply be copied from any neighbour.
            utils::rtp::writeU32(bytes.data() + 4, 0x01020304 + static_cast<std::uint32_t>(i / 3) * 3000);
            bytes[0] |= static_cast<std::uint8_t>((paddingBit ? 0x20 : 0) | csrcCount);
            // The CSRCs go between the fixed header and the extension, which shifts the extension
            // and the RED byte by 4 bytes each.
            bytes.insert(bytes.begin() + 12, 4U * csrcCount, static_cast<std::uint8_t>(0xC0 + i));
            // Payload lengths differ within a block (30, 47, 64, 81 for the first four), so a
            // rebuilt packet must also get its own length back.
            for (int b = 0; b < 30 + i * 17 % 90; ++b) {
                bytes.push_back(static_cast<std::uint8_t>(i * 31 + b));
            }
            std::copy(bytes.begin(), bytes.end(), packet->data);
            packet->size = static_cast<std::uint32_t>(bytes.size());
            // The number advances before addPacket, because fecOut can run inside that call and
            // takes the next one.
            packet->sequenceNumber = sequence++;
            // This flag is set apart from the marker bit: in a block of 4 the marker is on packet
            // 2, the flag on packet 3.
            packet->isLastFragment = (i + 1 == count) ? 1 : 0;
            encoder.addPacket(packet);
        }
    }

    // Runs the decoder without the media packets at `lost` and the repair packets at `lostRepairs`.
    void recover(const std::vector<int>& lost, const std::vector<int>& lostRepairs = {}) {
        std::vector<std::shared_ptr<Packet>> media;
        for (int i = 0; i < static_cast<int>(media_.size()); ++i) {
            if (std::find(lost.begin(), lost.end(), i) == lost.end()) {
                auto copy = std::make_shared<Packet>();
                // The decoder works on copies, so media_ keeps the originals for comparison and
                // for another recover call.
                copy->assign(*media_[i]);
                media.push_back(copy);
            }
        }
        std::vector<std::shared_ptr<Packet>> repairs;
        for (int j = 0; j < static_cast<int>(repairs_.size()); ++j) {
            if (std::find(lostRepairs.begin(), lostRepairs.end(), j) == lostRepairs.end()) {
                // Repair packets are shared, not copied: header bytes a test overwrites in
                // repairs_ are what the decoder reads.
                repairs.push_back(repairs_[j]);
            }
        }
        decoder_.recover(repairs, media);
    }

    // Declared before decoder_, whose initializer uses it.
    std::shared_ptr<ObjectPool<Packet>> pool_ = std::make_shared<ObjectPool<Packet>>();
    FecDecoder decoder_{pool_};
    std::vector<std::shared_ptr<Packet>> media_;
    std::vector<std::shared_ptr<Packet>> repairs_;
    // Recovered packets in the order the decoder hands them out; they add up over several recover
    // calls until cleared.
    std::vector<std::shared_ptr<Packet>> out_;

    void SetUp() override {
        decoder_.recoveredOut = [this](const std::shared_ptr<Packet>& packet) { out_.push_back(packet); };
    }
};

TEST_F(FecDecoderTest, RebuildsALostPacketOfAFourPacketBlock) {
    encodeBlock(4, 2);
    ASSERT_EQ(repairs_.size(), 2u);
    // Packet 2 carries the marker bit, so losing it also shows whether the marker is restored.
    recover({2});
    ASSERT_EQ(out_.size(), 1u);
    const Packet& rebuilt = *out_[0];
    const Packet& original = *media_[2];
    // The header extension is not protected: the rebuilt packet carries none.
    Bytes expected = {static_cast<std::uint8_t>(original.data[0] & ~0x10)};
    expected.insert(expected.end(), original.data + 1, original.data + 12);
    // Bytes 12 to 19 are the extension block, left out of the expected packet.
    expected.insert(expected.end(), original.data + 20, original.data + original.size);
    EXPECT_EQ(bytesOf(rebuilt), expected);
    // Packet 2 is 84 bytes as received, 20 of header and 64 of payload, so the rebuilt one has 76.
    EXPECT_EQ(rebuilt.size, 12 + original.size - 20);
    EXPECT_EQ(rebuilt.sequenceNumber, static_cast<std::uint16_t>(kFirstSeq + 2));
    EXPECT_EQ(rebuilt.rtpTimestamp, original.rtpTimestamp);
    EXPECT_EQ(rebuilt.isLastFragment, original.isLastFragment);
    EXPECT_EQ(rebuilt.type, kVp8);
}

// Neither the CSRC list nor the extension block is protected: the rebuilt packet carries
// neither, and its header says so; the padding bit stays.
TEST_F(FecDecoderTest, RebuiltPacketAnnouncesNoCsrcList) {
    encodeBlock(4, 1, 2, true);
    recover({1});
    ASSERT_EQ(out_.size(), 1u);
    const Packet& rebuilt = *out_[0];
    const Packet& original = *media_[1];
    // Fixed header, two CSRCs, extension block.
    const std::uint32_t originalPayload = 12 + 8 + 8;
    // The first byte was sent as 0xB2; without the extension bit and the CSRC count of 2, 0xA0 is
    // left.
    EXPECT_EQ(rebuilt.data[0], 0xA0);
    // A leftover count of 2 would make a parser skip 8 payload bytes as CSRCs.
    EXPECT_EQ(utils::rtp::getRtpPayloadOffset(rebuilt.data, rebuilt.size), 12u);
    EXPECT_EQ(Bytes(rebuilt.data + 12, rebuilt.data + rebuilt.size),
              Bytes(original.data + originalPayload, original.data + original.size));
    EXPECT_EQ(rebuilt.sequenceNumber, original.sequenceNumber);
}

TEST_F(FecDecoderTest, MoreErasuresThanRepairPacketsGiveNothing) {
    encodeBlock(4, 2);
    test::LogCapture log;
    // Two media packets and one repair packet are missing: three erasures against the two repair
    // packets the block was made with.
    recover({1, 2}, {1});
    EXPECT_TRUE(out_.empty());
    EXPECT_EQ(log.text(), "");
    EXPECT_GE(pool_->idleCount(), 3u);  // the stand-ins went back
}

TEST_F(FecDecoderTest, WithNoMediaLostOnlyStandInsForMissingRepairsLeave) {
    encodeBlock(4, 2);
    recover({}, {1});
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0]->sequenceNumber, repairs_[1]->sequenceNumber);
    EXPECT_EQ(out_[0]->type, kFec);
    EXPECT_EQ(utils::rtp::readU16(out_[0]->data + 2), repairs_[1]->sequenceNumber);
    EXPECT_EQ(utils::rtp::readU32(out_[0]->data + 8), kSsrc);
}

TEST_F(FecDecoderTest, LongMaskBlockRestoresAsManyLossesAsRepairPackets) {
    encodeBlock(20, 4);
    ASSERT_EQ(repairs_.size(), 4u);
    EXPECT_NE(repairs_[0]->data[12] & 0x40, 0);  // L
    // Both ends of the block and a neighbouring pair, four losses for four repair packets, which
    // is the limit.
    const std::vector<int> lost = {0, 9, 10, 19};
    recover(lost, {});
    ASSERT_EQ(out_.size(), lost.size());
    for (std::size_t k = 0; k < lost.size(); ++k) {
        const Packet& original = *media_[lost[k]];
        // Output follows block order, not numeric order: 65530 comes first, then 3, 4 and 13.
        EXPECT_EQ(out_[k]->sequenceNumber, original.sequenceNumber);
        EXPECT_EQ(Bytes(out_[k]->data + 12, out_[k]->data + out_[k]->size),
                  Bytes(original.data + 20, original.data + original.size));
    }
    out_.clear();
    recover({0, 5}, {0, 3});  // losses among repair packets count too
    ASSERT_EQ(out_.size(), 4u);
    EXPECT_EQ(out_[2]->type, kFec);
    EXPECT_EQ(out_[2]->sequenceNumber, repairs_[0]->sequenceNumber);
    EXPECT_EQ(out_[3]->sequenceNumber, repairs_[3]->sequenceNumber);
}

TEST_F(FecDecoderTest, RepairPacketsClaimingMoreThanTheyCarryAreIgnored) {
    encodeBlock(4, 2);
    for (const auto& repair : repairs_) {
        // The FEC header starts at byte 12 once RED is gone, and its length field is 10 bytes in.
        // The longest payload here is 81 bytes.
        utils::rtp::writeU16(repair->data + 12 + 10, 1500);  // protected length past the packet
    }
    recover({2});
    EXPECT_TRUE(out_.empty());
    for (const auto& repair : repairs_) {
        // This value has the top bit of the 16-bit field set, so it would turn negative if read as
        // signed.
        utils::rtp::writeU16(repair->data + 12 + 10, 60000);
    }
    recover({2});
    EXPECT_TRUE(out_.empty());
}

// The sender never makes more repair than media packets; such a block is not attempted.
TEST_F(FecDecoderTest, BlocksWithMoreRepairThanMediaPacketsAreRefused) {
    encodeBlock(4, 2);
    for (const auto& repair : repairs_) {
        std::uint8_t& low = repair->data[12 + fec::kHeaderSize - 2];
        // Bit 7 is the lowest bit of the repair index j. Keeping it leaves the two packets
        // numbered 0 and 1, so the claimed count is all that changes.
        low = static_cast<std::uint8_t>((low & 0x80) | 4);  // m - 1: five repair packets for four
    }
    test::LogCapture log;
    // One loss with two repair packets at hand could otherwise be rebuilt, so the empty output
    // comes from the claimed count.
    recover({2});
    EXPECT_TRUE(out_.empty());
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace tlv::media::video
