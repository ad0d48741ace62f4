#pragma once

#include "tlv_sdk/src/client/core/media/video/FecFormat.h"
#include "tlv_sdk/src/client/core/media/video/JitterBuffer.h"
#include "tlv_sdk/src/client/core/media/video/RtpDepacketizer.h"
#include "tlv_sdk/src/client/core/media/video/RtpSender.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <random>
#include <set>
#include <vector>

// A paced RED + FEC video stream from the real sender, and the receiver's side of it, for
// the FEC round trip test and benchmark.
namespace tlv::test::video_stream {

constexpr std::int64_t kFrameInterval = 33333;
constexpr std::int64_t kStreamStart = 1765584000000000;

// The RTP packets the sender sends for `frames` frames of 1 to 6 random packets each, with
// FEC on at the redundancy the given reported loss (0..255, as in a receiver report) calls for.
inline std::vector<Bytes> sendFecStream(int frames, std::uint8_t reportedLoss, std::uint32_t seed) {
    using namespace media::video;
    ManualClock clock(kStreamStart);
    auto worker = TaskWorker::create("test worker", clock.function());
    auto pool = std::make_shared<ObjectPool<Packet>>();
    auto sender = RtpSender::create(kSsrc, kRed, kVp8, kFec, pool, nullptr, worker);
    std::vector<Bytes> sent;
    sender->setSendCallback([&](const Packet& packet) {
        if (!packet.isRtcp()) {
            sent.emplace_back(packet.data, packet.data + packet.size);
        }
    });
    sender->setRates(5000, 0);
    Bytes report = {0x81, 201, 0, 7, 1, 2, 3, 4, 0x5E, 0xED, 0x00, 0x01, reportedLoss};
    report.resize(32, 0);
    sender->onRtcpPacket(Packet(report.data(), static_cast<std::uint32_t>(report.size())));
    sender->setFecEnabled(true);
    std::mt19937 random(seed);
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
        runFor(clock, *worker, kFrameInterval, RtpSender::kTickMicros);
    }
    return sent;
}

inline bool isMedia(const Bytes& sent) { return (sent[0] & 0x10) != 0; }

struct BlockShape {
    std::uint32_t media = 0;    // n: consecutive sequence numbers from the base
    std::uint32_t repairs = 0;  // m
};

// The blocks the repair packets of a sent stream describe, by base sequence number.
inline std::map<std::uint16_t, BlockShape> blockShapes(const std::vector<Bytes>& sent) {
    std::map<std::uint16_t, BlockShape> blocks;
    for (const Bytes& packet : sent) {
        if (isMedia(packet)) {
            continue;
        }
        const std::uint8_t* header = packet.data() + utils::rtp::kRtpFixedHeaderSize + 1;
        const bool longMask = (header[0] & media::video::fec::kLongMaskFlag) != 0;
        const std::uint32_t size = longMask ? media::video::fec::kLongHeaderSize : media::video::fec::kHeaderSize;
        std::uint64_t mask = utils::rtp::readU16(header + 12);
        if (longMask) {
            mask |= std::uint64_t{utils::rtp::readU32(header + 14)} << 16;
        }
        blocks[utils::rtp::readU16(header + 2)] = {static_cast<std::uint32_t>(std::bitset<64>(mask).count()),
                                                   (media::video::fec::trailerWord(header, size) & 0x7FU) + 1};
    }
    return blocks;
}

// How many of `lost` fall into the block.
inline std::uint32_t lostIn(const std::set<std::uint16_t>& lost, std::uint16_t base, const BlockShape& block) {
    return static_cast<std::uint32_t>(std::count_if(lost.begin(), lost.end(), [&](std::uint16_t sequence) {
        return static_cast<std::uint16_t>(sequence - base) < block.media;
    }));
}

// The packet the receive chain's entry makes of a sent datagram (RED byte taken out) for the
// jitter buffer.
inline std::shared_ptr<media::video::Packet> unwrapRed(const Bytes& sent, media::video::RtpDepacketizer& depacketizer) {
    std::shared_ptr<media::video::Packet> packet;
    depacketizer.packetOut = [&packet](const std::shared_ptr<media::video::Packet>& made) { packet = made; };
    depacketizer.onRtp(sent.data(), sent.size());
    return packet;
}

// Switches FEC recovery on as a repair packet does, then restarts the buffer for a new
// stream (a restart keeps the FEC state).
inline void activateFec(media::video::JitterBuffer& buffer, ManualClock& clock,
                        media::video::ObjectPool<media::video::Packet>& pool) {
    buffer.setFecAllowed(true);
    auto repair = pool.acquire();
    repair->reset();
    repair->reserve(media::video::Packet::kOutgoingSize);
    repair->size = utils::rtp::kRtpFixedHeaderSize + media::video::fec::kHeaderSize;
    std::fill(repair->data, repair->data + repair->size, 0);
    repair->type = kFec;
    repair->rtpTimestamp = static_cast<std::uint32_t>(clock.now());
    buffer.push(repair);
    buffer.reset();
}

// Moves the receiver's clock so that packet `index` of `count` arrives its share of the
// stream's duration after `start`.
inline void arriveAt(ManualClock& clock, std::int64_t start, std::size_t index, std::size_t count, int frames) {
    const std::int64_t due = start + static_cast<std::int64_t>(index) * frames * kFrameInterval /
                                         static_cast<std::int64_t>(count);
    clock.advance(due - clock.now());
}

}  // namespace tlv::test::video_stream
