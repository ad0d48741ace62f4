// The sender's RED + FEC stream with losses that each block can repair, through the depacketizer and jitter
// buffer: every media packet comes out, in order, with its header fields and payload.
#include "tests/tlv_sdk/media/video/FecStream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

// What a receiver compares: RTP header fields and the payload after any extension (FEC does
// not protect the extension, so rebuilt packets come without it).
struct Received {
    std::uint16_t sequence;
    std::uint32_t timestamp;
    std::uint8_t markerAndType;
    std::uint32_t ssrc;
    Bytes payload;
    bool operator==(const Received& other) const {
        return std::tie(sequence, timestamp, markerAndType, ssrc, payload) ==
               std::tie(other.sequence, other.timestamp, other.markerAndType, other.ssrc, other.payload);
    }
};

Received summary(const Packet& packet) {
    const std::uint32_t offset = fec::headerLengthOf(packet);
    return {utils::rtp::readU16(packet.data + 2), utils::rtp::readU32(packet.data + 4), packet.data[1],
            utils::rtp::readU32(packet.data + 8), Bytes(packet.data + offset, packet.data + packet.size)};
}

// Losses each block can repair, from the stream's middle on: up to the block's repair count
// in every block as the receiver has long used repair packets (with or without the last
// repair packet of each block among them), or one in every 8th block only (the receiver's own
// loss stays under 1.5 %) with a receiver that has lost nothing before. Or from the third
// block on, right after recovery started: the gap between the first two blocks is all the
// receiver knows of how long to wait for a block's repair packets.
struct LossCase {
    const char* name;
    bool recoveryOn;  // before the stream starts
    int everyNthBlock;
    bool repairLost;
    std::size_t leastLost;  // media packets, for the case to mean something
    bool fromThirdBlock = false;
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

// The last repair packet of a block whose base is among `bases`.
bool isLastRepairOf(const Bytes& sent, const std::set<std::uint16_t>& bases) {
    const std::uint8_t* header = sent.data() + utils::rtp::kRtpFixedHeaderSize + 1;
    const bool longMask = (header[0] & fec::kLongMaskFlag) != 0;
    const std::uint16_t word = fec::trailerWord(header, longMask ? fec::kLongHeaderSize : fec::kHeaderSize);
    return bases.count(utils::rtp::readU16(header + 2)) != 0 && ((word >> 7) & 0x7F) == (word & 0x7F);
}

// In sending order: the sequence numbers may wrap within the stream.
std::uint16_t thirdBlockBase(const std::vector<Bytes>& sent) {
    std::vector<std::uint16_t> bases;
    for (const Bytes& packet : sent) {
        const std::uint8_t* header = packet.data() + utils::rtp::kRtpFixedHeaderSize + 1;  // after the RED byte
        const std::uint16_t base = utils::rtp::readU16(header + 2);
        if (!isMedia(packet) && std::find(bases.begin(), bases.end(), base) == bases.end()) {
            bases.push_back(base);
        }
    }
    return bases.at(2);
}

class FecRoundTrip : public ::testing::TestWithParam<LossCase> {};

TEST_P(FecRoundTrip, RepairableLossesComeOutCompleteAndInOrder) {
    const int frames = 300;  // 10 s
    const std::vector<Bytes> sent = sendFecStream(frames, 0, 7);
    std::mt19937 random(7);

    std::set<std::uint16_t> lost;
    std::set<std::uint16_t> repairLostIn;
    const std::uint16_t lossFrom = GetParam().fromThirdBlock ? thirdBlockBase(sent)
                                                             : utils::rtp::readU16(sent[sent.size() / 2].data() + 2);
    int blockIndex = 0;
    for (const auto& [base, block] : blockShapes(sent)) {
        if (static_cast<std::uint16_t>(base - lossFrom) >= 0x8000 || blockIndex++ % GetParam().everyNthBlock != 0 ||
            (GetParam().repairLost && block.repairs < 2)) {
            continue;
        }
        if (GetParam().repairLost) {
            repairLostIn.insert(base);
        }
        const std::uint32_t repairs = block.repairs - (GetParam().repairLost ? 1 : 0);
        const std::uint32_t losses =
            GetParam().everyNthBlock == 1 ? std::min<std::uint32_t>(1 + random() % repairs, block.media) : 1;
        while (lostIn(lost, base, block) < losses) {
            lost.insert(static_cast<std::uint16_t>(base + random() % block.media));
        }
    }
    ASSERT_GE(lost.size(), GetParam().leastLost);

    auto pool = std::make_shared<ObjectPool<Packet>>();
    test::ManualClock clock(kStreamStart);
    JitterBuffer buffer(pool, 0xC0FFEE, kSsrc, kVp8, kFec, clock.function());
    RtpDepacketizer depacketizer(pool, kRed, kVp8, kFec, kSsrc, 0xC0FFEE, clock.function());
    std::vector<Received> released;
    buffer.packetOut = [&](const std::shared_ptr<Packet>& packet) { released.push_back(summary(*packet)); };
    std::uint32_t recovered = 0;
    buffer.intervalStats = [&](std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t rebuilt) {
        recovered += rebuilt;
    };
    if (GetParam().recoveryOn) {
        activateFec(buffer, clock, *pool);
        ASSERT_TRUE(buffer.fecActive());
    } else {
        buffer.setFecAllowed(true);
    }

    std::vector<Received> expected;
    const std::int64_t start = clock.now();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto packet = unwrapRed(sent[i], depacketizer);
        if (isMedia(sent[i])) {
            expected.push_back(summary(*packet));
        }
        arriveAt(clock, start, i, sent.size(), frames);
        if (isMedia(sent[i]) ? lost.count(packet->sequenceNumber) != 0 : isLastRepairOf(sent[i], repairLostIn)) {
            pool->release(packet);
            continue;
        }
        buffer.push(packet);
    }
    // A packet far ahead releases everything still held, and a last interval report counts it.
    auto last = unwrapRed(sent.back(), depacketizer);
    last->sequenceNumber = static_cast<std::uint16_t>(last->sequenceNumber + 1);
    last->rtpTimestamp += 3 * 90000;
    last->type = kVp8;
    clock.advance(2000000);
    buffer.push(last);

    ASSERT_EQ(released.size(), expected.size());
    EXPECT_TRUE(released == expected);
    const auto rebuilt = std::count_if(released.begin(), released.end(),
                                       [&](const Received& packet) { return lost.count(packet.sequence) != 0; });
    EXPECT_EQ(rebuilt, static_cast<std::ptrdiff_t>(lost.size()));
    EXPECT_EQ(recovered, static_cast<std::uint32_t>(rebuilt)) << "media packets rebuilt, each counted once";
    if (!GetParam().recoveryOn) {
        EXPECT_LE(buffer.lossPercent(), 1.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Losses, FecRoundTrip,
                         ::testing::Values(LossCase{"InEveryBlock", true, 1, false, 50},
                                           LossCase{"InEveryBlockWithARepairPacket", true, 1, true, 30},
                                           LossCase{"InEveryEighthBlockWithoutEarlierLoss", false, 8, false, 5},
                                           LossCase{"InEveryBlockFromTheThird", true, 1, false, 100, true}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::media::video
