// The sender's RED + FEC stream with losses that each block can repair, through the jitter
// buffer: every media packet comes out, in order, with its header fields and payload.
#include "tlv_sdk/src/client/core/media/video/FecFormat.h"
#include "tlv_sdk/src/client/core/media/video/JitterBuffer.h"
#include "tlv_sdk/src/client/core/media/video/RtpSender.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"

#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <random>
#include <set>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

constexpr std::int64_t kFrameInterval = 33333;

// What a receiver compares: RTP header fields and the payload after any extension.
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

// The RED byte taken out, as the receive chain does before the jitter buffer.
std::shared_ptr<Packet> unwrapRed(const Bytes& sent, ObjectPool<Packet>& pool) {
    auto packet = pool.acquire();
    packet->reset();
    packet->reserve(Packet::kOutgoingSize);
    Packet view(const_cast<std::uint8_t*>(sent.data()), static_cast<std::uint32_t>(sent.size()));
    const std::uint32_t red = utils::rtp::kRtpFixedHeaderSize + fec::extensionLengthOf(view);
    std::copy(sent.begin(), sent.begin() + red, packet->data);
    std::copy(sent.begin() + red + 1, sent.end(), packet->data + red);
    packet->size = static_cast<std::uint32_t>(sent.size() - 1);
    packet->data[1] = static_cast<std::uint8_t>((sent[1] & 0x80) | (sent[red] & 0x7F));
    packet->type = packet->data[1] & 0x7F;
    packet->isLastFragment = sent[1] >> 7;
    packet->sequenceNumber = utils::rtp::readU16(sent.data() + 2);
    packet->rtpTimestamp = utils::rtp::readU32(sent.data() + 4);
    return packet;
}

TEST(FecRoundTrip, RepairableLossesComeOutCompleteAndInOrder) {
    test::ManualClock clock;
    auto worker = TaskWorker::create(clock.function());
    auto pool = std::make_shared<ObjectPool<Packet>>();
    auto sender = RtpSender::create(kSsrc, kRed, kVp8, kFec, pool, nullptr, worker);
    std::vector<Bytes> sent;
    sender->setSendCallback([&](const Packet& packet) {
        if (!packet.isRtcp()) {
            sent.emplace_back(packet.data, packet.data + packet.size);
        }
    });
    sender->setRates(5000, 0);
    sender->setFecEnabled(true);
    std::mt19937 random(7);
    const int frames = 300;  // 10 s
    for (int frame = 0; frame < frames; ++frame) {
        const int packets = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < packets; ++i) {
            auto packet = pool->acquire();
            packet->reset();
            packet->reserve(Packet::kOutgoingSize);
            packet->size = 21 + 50 + static_cast<std::uint32_t>(random() % 1000);
            for (std::uint32_t b = 21; b < packet->size; ++b) {
                packet->data[b] = static_cast<std::uint8_t>(random());
            }
            packet->type = kRed;
            packet->pts = static_cast<std::uint64_t>(clock.now());
            packet->isLastFragment = i + 1 == packets;
            sender->enqueue(packet);
        }
        test::runFor(clock, *worker, kFrameInterval, RtpSender::kTickMicros);
    }
    sender.reset();

    // Each block loses up to its repair count of media packets, from the fifth second on.
    std::map<std::uint16_t, std::uint32_t> repairCount;  // by block base
    std::map<std::uint16_t, std::uint64_t> masks;
    for (const Bytes& packet : sent) {
        if ((packet[0] & 0x10) == 0) {
            const std::uint8_t* header = packet.data() + 13;
            const bool longMask = header[0] & fec::kLongMaskFlag;
            const std::uint32_t size = longMask ? fec::kLongHeaderSize : fec::kHeaderSize;
            const std::uint16_t base = utils::rtp::readU16(header + 2);
            repairCount[base] = (fec::trailerWord(header, size) & 0x7F) + 1;
            masks[base] = utils::rtp::readU16(header + 12) | (longMask ? std::uint64_t{utils::rtp::readU32(header + 14)} << 16 : 0);
        }
    }
    std::set<std::uint16_t> lost;
    const std::uint16_t lossFrom = utils::rtp::readU16(sent[sent.size() / 2].data() + 2);
    for (const auto& [base, mask] : masks) {
        if (static_cast<std::uint16_t>(base - lossFrom) >= 0x8000) {
            continue;
        }
        const auto n = static_cast<std::uint32_t>(std::bitset<64>(mask).count());
        const std::uint32_t losses = std::min<std::uint32_t>(1 + random() % repairCount[base], n);
        while (std::count_if(lost.begin(), lost.end(),
                             [&](std::uint16_t s) { return static_cast<std::uint16_t>(s - base) < n; }) < losses) {
            lost.insert(static_cast<std::uint16_t>(base + random() % n));
        }
    }
    ASSERT_GT(lost.size(), 50u);

    // The receiver: FEC switched on by an earlier lossy interval, then restarted for this stream.
    test::ManualClock receiverClock(clock.now());
    JitterBuffer buffer(pool, 0xC0FFEE, kSsrc, kVp8, kFec, receiverClock.function());
    std::vector<Received> released;
    buffer.packetOut = [&](const std::shared_ptr<Packet>& packet) { released.push_back(summary(*packet)); };
    buffer.setFecAllowed(true);
    for (std::uint16_t sequence = 0; sequence < 100; ++sequence) {
        auto packet = pool->acquire();
        packet->reset();
        packet->reserve(Packet::kOutgoingSize);
        packet->size = 12;
        packet->type = kVp8;
        packet->sequenceNumber = sequence;
        packet->rtpTimestamp = sequence * 1000U;
        if (sequence % 10 != 5) {
            buffer.push(packet);
        }
    }
    receiverClock.advance(2000000);
    buffer.push(pool->acquire());
    ASSERT_TRUE(buffer.fecActive());
    buffer.reset();
    released.clear();

    std::vector<Received> expected;
    const std::int64_t start = receiverClock.now();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Bytes& bytes = sent[i];
        const bool media = (bytes[0] & 0x10) != 0;
        auto packet = unwrapRed(bytes, *pool);
        if (media) {
            expected.push_back(summary(*packet));
        }
        // Packets arrive spread over the stream's duration.
        receiverClock.advance(start + static_cast<std::int64_t>(i) * frames * kFrameInterval /
                                          static_cast<std::int64_t>(sent.size()) -
                              receiverClock.now());
        if (media && lost.count(packet->sequenceNumber) != 0) {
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
