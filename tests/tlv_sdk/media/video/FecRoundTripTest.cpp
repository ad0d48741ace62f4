// The sender's RED + FEC stream with losses that each block can repair, through the depacketizer and jitter
// buffer: every media packet comes out, in order, with its header fields and payload.
#include "tests/tlv_sdk/media/video/FecStream.h"

#include <gtest/gtest.h>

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
    const std::uint32_t offset = utils::rtp::kRtpFixedHeaderSize + fec::extensionLengthOf(packet);
    return {utils::rtp::readU16(packet.data + 2), utils::rtp::readU32(packet.data + 4), packet.data[1],
            utils::rtp::readU32(packet.data + 8), Bytes(packet.data + offset, packet.data + packet.size)};
}

TEST(FecRoundTrip, RepairableLossesComeOutCompleteAndInOrder) {
    const int frames = 300;  // 10 s
    const std::vector<Bytes> sent = sendFecStream(frames, 0, 7);
    std::mt19937 random(7);

    // Each block loses up to its repair count of media packets, from the stream's middle on.
    std::set<std::uint16_t> lost;
    const std::uint16_t lossFrom = utils::rtp::readU16(sent[sent.size() / 2].data() + 2);
    for (const auto& [base, block] : blockShapes(sent)) {
        if (static_cast<std::uint16_t>(base - lossFrom) >= 0x8000) {
            continue;
        }
        const std::uint32_t losses = std::min<std::uint32_t>(1 + random() % block.repairs, block.media);
        while (lostIn(lost, base, block) < losses) {
            lost.insert(static_cast<std::uint16_t>(base + random() % block.media));
        }
    }
    ASSERT_GT(lost.size(), 50u);

    auto pool = std::make_shared<ObjectPool<Packet>>();
    test::ManualClock clock(kStreamStart);
    JitterBuffer buffer(pool, 0xC0FFEE, kSsrc, kVp8, kFec, clock.function());
    RtpDepacketizer depacketizer(pool, kRed, kVp8, kFec, kSsrc, 0xC0FFEE, clock.function());
    std::vector<Received> released;
    buffer.packetOut = [&](const std::shared_ptr<Packet>& packet) { released.push_back(summary(*packet)); };
    activateFec(buffer, clock, *pool);
    ASSERT_TRUE(buffer.fecActive());
    released.clear();

    std::vector<Received> expected;
    const std::int64_t start = clock.now();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto packet = unwrapRed(sent[i], depacketizer);
        if (isMedia(sent[i])) {
            expected.push_back(summary(*packet));
        }
        arriveAt(clock, start, i, sent.size(), frames);
        if (isMedia(sent[i]) && lost.count(packet->sequenceNumber) != 0) {
            pool->release(packet);
            continue;
        }
        buffer.push(packet);
    }
    // Whatever was still held is what the last target delay keeps back.
    ASSERT_GT(released.size(), expected.size() * 9 / 10);
    expected.resize(released.size());
    EXPECT_TRUE(released == expected);
    const auto rebuilt = std::count_if(released.begin(), released.end(),
                                       [&](const Received& packet) { return lost.count(packet.sequence) != 0; });
    EXPECT_GT(rebuilt, static_cast<std::ptrdiff_t>(lost.size() * 8 / 10));
}

}  // namespace
}  // namespace tlv::media::video
