#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A received packet: a 12-byte RTP header starting with `firstByte` (version 2, X bit and CSRC
// count), then `payload`: CSRC list and extension block as the first byte announces them,
// descriptor and data.
struct Wire {
    std::uint16_t sequenceNumber;
    std::uint32_t rtpTimestamp;
    bool marker;
    Bytes payload;
    std::uint8_t firstByte = 0x80;
};

// Descriptor bytes X=1, I=1, 7-bit picture id.
Bytes descriptor(bool start, std::uint8_t partId, std::uint8_t pictureId) {
    return {static_cast<std::uint8_t>(0x80 | (start ? 0x10 : 0) | partId), 0x80, pictureId};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the frame callback received.
struct Delivered {
    std::uint32_t rtpTimestamp;
    std::int32_t pictureId;
    std::uint8_t pictureIdBits;
    std::uint8_t layer;
    std::uint8_t partial;
    std::vector<Bytes> partitions;
};

class RtpPayloadDeserializerVP8Test : public ::testing::Test {
protected:
    void SetUp() override { restart(4096); }

    // A new deserializer; nothing delivered yet.
    void restart(std::int32_t maxPartitionSize) {
        delivered.clear();
        deserializer = std::make_unique<RtpPayloadDeserializerVP8>();
        deserializer->setPacketPool(pool);
        deserializer->setMaxPartitionSize(maxPartitionSize);
        deserializer->setFrameCallback([this](FrameWithPartitions& frame) {
            Delivered seen{frame.rtpTimestamp, frame.pictureId, frame.pictureIdBits, frame.layer, frame.partial, {}};
            for (const auto& partition : frame.partitions) {
                EXPECT_EQ(partition->index, seen.partitions.size());
                seen.partitions.emplace_back(partition->data, partition->data + partition->length);
            }
            delivered.push_back(seen);
        });
    }

    // Arrival time `pts`, or 100 us per time stamp tick.
    std::weak_ptr<Packet> receive(const Wire& wire, std::uint64_t pts = 0) {
        std::shared_ptr<Packet> packet = pool->acquire();
        packet->reset();
        packet->reserve(Packet::kOutgoingSize);
        std::memset(packet->data, 0, 12);
        packet->data[0] = wire.firstByte;
        // Padding alone has no payload, whose data() may be null: memcpy must not be given that.
        std::copy(wire.payload.begin(), wire.payload.end(), packet->data + 12);
        packet->size = static_cast<std::uint32_t>(12 + wire.payload.size());
        packet->sequenceNumber = wire.sequenceNumber;
        packet->rtpTimestamp = wire.rtpTimestamp;
        packet->isLastFragment = wire.marker ? 1 : 0;
        packet->pts = pts != 0 ? pts : wire.rtpTimestamp * 100ULL;
        deserializer->onPacket(packet);
        return packet;
    }

    std::shared_ptr<ObjectPool<Packet>> pool = std::make_shared<ObjectPool<Packet>>();
    std::unique_ptr<RtpPayloadDeserializerVP8> deserializer;
    std::vector<Delivered> delivered;
};

// Frame A (time stamp 1000, picture id 7, inter frame): A0 = whole partition 0, A1..A3 =
// partition 1 in three packets; then the first packet of frame B (time stamp 4000).
const Bytes kPartition0 = {0x01, 0xAA, 0xBB};  // frame-type bit 1: inter frame
const Bytes kPart1a = {0x11, 0x12};
const Bytes kPart1b = {0x13};
const Bytes kPart1c = {0x14, 0x15};

std::vector<Wire> frameA(std::uint16_t firstSequence) {
    return {
        {firstSequence, 1000, false, concat(descriptor(true, 0, 7), kPartition0)},
        {static_cast<std::uint16_t>(firstSequence + 1), 1000, false, concat(descriptor(true, 1, 7), kPart1a)},
        {static_cast<std::uint16_t>(firstSequence + 2), 1000, false, concat(descriptor(false, 1, 7), kPart1b)},
        {static_cast<std::uint16_t>(firstSequence + 3), 1000, true, concat(descriptor(false, 1, 7), kPart1c)},
    };
}

Wire frameBStart(std::uint16_t sequence) { return {sequence, 4000, false, concat(descriptor(true, 0, 8), {0x01})}; }

TEST_F(RtpPayloadDeserializerVP8Test, LossTable) {
    const Bytes wholePartition1 = concat(concat(kPart1a, kPart1b), kPart1c);
    struct Case {
        const char* name;
        std::uint16_t firstSequence;
        std::vector<int> order;  // indices into frame A's packets; 4 = frame B's first packet
        std::size_t deliveredAfter;  // packets received when the frame arrives; 0 = never
        std::uint8_t partial;
        std::vector<Bytes> partitions;
    };
    const std::vector<Case> cases = {
        {"all packets in order: delivered at the marker", 100, {0, 1, 2, 3, 4}, 4, 0, {kPartition0, wholePartition1}},
        {"lost A2: partition 0 alone at the marker", 100, {0, 1, 3, 4}, 3, 1, {kPartition0}},
        {"lost marker packet: partition 0 alone when frame B starts", 100, {0, 1, 2, 4}, 4, 1, {kPartition0}},
        {"lost A1: the end of partition 0 cannot be confirmed", 100, {0, 2, 3, 4}, 0, 0, {}},
        {"lost A0: nothing", 100, {1, 2, 3, 4}, 0, 0, {}},
        {"lost A2, partition 1 starting across the sequence wrap", 65535, {0, 1, 3, 4}, 3, 1, {kPartition0}},
        {"lost A1, partition 1 resuming across the sequence wrap", 65534, {0, 2, 3, 4}, 0, 0, {}},
        {"all packets across the sequence wrap", 65533, {0, 1, 2, 3, 4}, 4, 0, {kPartition0, wholePartition1}},
        {"A2 arriving after frame B started", 100, {0, 1, 3, 4, 2}, 3, 1, {kPartition0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(4096);
        const std::vector<Wire> packets = frameA(c.firstSequence);
        std::size_t received = 0;
        std::size_t arrivedAfter = 0;
        for (int index : c.order) {
            receive(index == 4 ? frameBStart(static_cast<std::uint16_t>(c.firstSequence + 4)) : packets[index]);
            ++received;
            if (arrivedAfter == 0 && !delivered.empty()) {
                arrivedAfter = received;
            }
        }
        EXPECT_EQ(arrivedAfter, c.deliveredAfter);
        if (c.deliveredAfter == 0) {
            EXPECT_TRUE(delivered.empty());
            continue;
        }
        ASSERT_EQ(delivered.size(), 1U);
        EXPECT_EQ(delivered[0].rtpTimestamp, 1000U);
        EXPECT_EQ(delivered[0].pictureId, 7);
        EXPECT_EQ(delivered[0].pictureIdBits, 7);
        EXPECT_EQ(delivered[0].layer, 1);
        EXPECT_EQ(delivered[0].partial, c.partial);
        EXPECT_EQ(delivered[0].partitions, c.partitions);
    }
}

// Packets of padding alone (a sender probing the path) between frame A's packets or after them
// take sequence numbers and carry nothing of the frame: the frame is whole without them, and a
// lost data packet still shows. A lost number may have carried data, padding or not.
TEST_F(RtpPayloadDeserializerVP8Test, PaddingAloneTakesNumbersButNoPartOfTheFrame) {
    constexpr int kFrameB = 4;
    const Bytes wholePartition1 = concat(concat(kPart1a, kPart1b), kPart1c);
    // What comes in sequence order: frame A's packets by index, kFrameB for frame B's first packet,
    // padding as a negative count of its packets; lost ones take their numbers and never arrive.
    struct Step {
        int what;
        bool lost = false;
    };
    struct Case {
        const char* name;
        std::uint16_t firstSequence;
        std::vector<Step> steps;
        std::uint8_t partial;
        std::vector<Bytes> partitions;  // none: nothing delivered
    };
    const std::vector<Case> cases = {
        {"one inside partition 1", 100, {{0}, {1}, {-1}, {2}, {3}, {kFrameB}}, 0, {kPartition0, wholePartition1}},
        {"five between the partitions", 100, {{0}, {-5}, {1}, {2}, {3}, {kFrameB}}, 0, {kPartition0, wholePartition1}},
        {"twenty before the marker", 100, {{0}, {1}, {2}, {-20}, {3}, {kFrameB}}, 0, {kPartition0, wholePartition1}},
        {"some between every two", 100, {{0}, {-1}, {1}, {-5}, {2}, {-20}, {3}, {-1}, {kFrameB}}, 0,
         {kPartition0, wholePartition1}},
        {"five across the sequence wrap", 65533, {{0}, {1}, {-5}, {2}, {3}, {kFrameB}}, 0, {kPartition0, wholePartition1}},
        {"the marker lost, padding after it: frame B proves the gap", 100, {{0}, {1}, {2}, {3, true}, {-5}, {kFrameB}}, 1,
         {kPartition0}},
        {"A2 lost beside padding", 100, {{0}, {1}, {-5}, {2, true}, {-5}, {3}, {kFrameB}}, 1, {kPartition0}},
        {"padding lost inside partition 1: it may have been data", 100, {{0}, {1}, {-1, true}, {2}, {3}, {kFrameB}}, 1,
         {kPartition0}},
        {"padding lost between the partitions: partition 0 unconfirmed", 100,
         {{0}, {-1}, {-1, true}, {1}, {2}, {3}, {kFrameB}}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(4096);
        const std::vector<Wire> packets = frameA(0);
        auto sequence = c.firstSequence;
        for (const Step& step : c.steps) {
            const int count = step.what < 0 ? -step.what : 1;
            for (int i = 0; i < count; ++i, ++sequence) {
                if (step.lost) {
                    continue;
                }
                if (step.what < 0) {
                    receive({sequence, 1000, false, {}});
                } else {
                    Wire wire = step.what == kFrameB ? frameBStart(0) : packets[static_cast<std::size_t>(step.what)];
                    wire.sequenceNumber = sequence;
                    receive(wire);
                }
            }
        }
        if (c.partitions.empty()) {
            EXPECT_TRUE(delivered.empty());
            continue;
        }
        ASSERT_EQ(delivered.size(), 1U);
        EXPECT_EQ(delivered[0].rtpTimestamp, 1000U);
        EXPECT_EQ(delivered[0].partial, c.partial);
        EXPECT_EQ(delivered[0].partitions, c.partitions);
    }
}

TEST_F(RtpPayloadDeserializerVP8Test, LossInsidePartitionZeroDeliversNothing) {
    // Partition 0 in two packets, partition 1 in one; the second packet of partition 0 is lost.
    receive({10, 500, false, concat(descriptor(true, 0, 3), {0x00, 0x01})});
    receive({12, 500, true, concat(descriptor(true, 1, 3), {0x02})});
    receive({13, 900, false, concat(descriptor(true, 0, 4), {0x01})});
    EXPECT_TRUE(delivered.empty());
}

TEST_F(RtpPayloadDeserializerVP8Test, KeyFrameAndFifteenBitPictureIdAfterAnExtensionBlock) {
    // One-byte-header extension block of 8 bytes (send-time element) before the descriptor.
    const Bytes extension = {0xBE, 0xDE, 0x00, 0x01, 0x22, 0x00, 0x00, 0x00};
    const Bytes longId = {0x90, 0x80, 0x81, 0x23};
    receive({1, 700, true, concat(extension, concat(longId, {0x00, 0x42})), 0x90});
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].pictureId, 0x0123);
    EXPECT_EQ(delivered[0].pictureIdBits, 15);
    EXPECT_EQ(delivered[0].layer, 0) << "frame-type bit 0: key frame";
    EXPECT_EQ(delivered[0].partitions, (std::vector<Bytes>{{0x00, 0x42}}));
}

// The descriptor follows whatever other senders put between the fixed header and the payload.
TEST_F(RtpPayloadDeserializerVP8Test, DescriptorAfterCsrcListsAndExtensionBlocks) {
    const Bytes twoCsrcs = {0, 0, 0, 1, 0, 0, 0, 2};
    struct Case {
        const char* what;
        std::uint8_t firstByte;
        Bytes beforeDescriptor;
    };
    const Case cases[] = {
        {"two CSRCs", 0x82, twoCsrcs},
        {"a transport-wide sequence number, padded to a word", 0x90, {0xBE, 0xDE, 0x00, 0x01, 0x11, 0x00, 0x05, 0x00}},
        {"a media id and a transport-wide sequence number",
         0x90, {0xBE, 0xDE, 0x00, 0x02, 0x30, 'v', 0x11, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {"two-byte form", 0x90, {0x10, 0x00, 0x00, 0x02, 0x05, 0x03, 'v', 'i', 'd', 0x00, 0x00, 0x00}},
        {"CSRCs, then the extension block", 0x92,
         concat(twoCsrcs, {0xBE, 0xDE, 0x00, 0x01, 0x22, 0x00, 0x00, 0x07})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart(4096);
        receive({1, 700, true, concat(c.beforeDescriptor, concat(descriptor(true, 0, 9), {0x00, 0x42})), c.firstByte});
        ASSERT_EQ(delivered.size(), 1U);
        EXPECT_EQ(delivered[0].pictureId, 9);
        EXPECT_EQ(delivered[0].partitions, (std::vector<Bytes>{{0x00, 0x42}}));
    }
}

TEST_F(RtpPayloadDeserializerVP8Test, RefusedDescriptorsDropTheirFrame) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"no X bit", {0x10, 0x80, 0x05, 0x00}, "no VP8 header extension"},
        {"K bit", {0x90, 0x90, 0x05, 0x00}, "TK extension not allowed"},
        {"no picture id", {0x90, 0x00, 0x05, 0x00}, "I extension not found"},
        {"descriptor cut short", {0x90, 0x80}, "invalid vp8 payload descriptor: size = 14, maxSize = 1536"},
        {"TL0PICIDX after a 15-bit picture id", {0x90, 0xC0, 0x81, 0x23, 0x07, 0x00}, "invalid vp8 payload descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(4096);
        test::LogCapture log;
        receive({1, 700, true, c.payload});
        EXPECT_TRUE(delivered.empty());
        EXPECT_TRUE(log.contains(logging::WARN, c.warning)) << log.text();
    }
    restart(4096);
    receive({1, 700, true, {0x90, 0xC0, 0x05, 0x07, 0x00}});
    EXPECT_EQ(delivered.size(), 1U) << "TL0PICIDX after a 7-bit picture id is accepted";
}

TEST_F(RtpPayloadDeserializerVP8Test, PartitionLargerThanTheLargestFrameIsRefused) {
    restart(4);
    test::LogCapture log;
    receive({1, 700, false, concat(descriptor(true, 0, 1), {0x00, 0x01, 0x02})});
    receive({2, 700, true, concat(descriptor(false, 0, 1), {0x03, 0x04})});
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(log.contains(logging::WARN, "Dropping a VP8 frame: a partition exceeds 4 bytes"));
    receive({3, 800, true, concat(descriptor(true, 0, 2), {0x00, 0x01, 0x02, 0x03})});
    ASSERT_EQ(delivered.size(), 1U) << "a partition of exactly the largest size fits";
}

// Partitions hold what their packets carry, not the largest frame each: a frame whose every
// packet starts a partition, and one partition over three packets.
TEST_F(RtpPayloadDeserializerVP8Test, PartitionsReserveTheBytesTheirPacketsCarry) {
    restart(65536);
    struct Reserved {
        std::size_t partitions;
        std::int64_t bytes;
    };
    std::vector<Reserved> reserved;
    deserializer->setFrameCallback([&](FrameWithPartitions& frame) {
        Reserved seen{frame.partitions.size(), 0};
        for (const auto& partition : frame.partitions) {
            seen.bytes += partition->capacity;
        }
        reserved.push_back(seen);
    });
    const Bytes data(100, 0x5A);
    for (std::uint16_t k = 0; k < 50; ++k) {
        receive({k, 700, k == 49, concat(descriptor(true, 0, 1), data)});
    }
    for (std::uint16_t k = 50; k < 53; ++k) {
        receive({k, 800, k == 52, concat(descriptor(k == 50, 0, 2), data)});
    }
    ASSERT_EQ(reserved.size(), 2U);
    EXPECT_EQ(reserved[0].partitions, 50U);
    EXPECT_EQ(reserved[0].bytes, 50 * 100);
    EXPECT_EQ(reserved[1].partitions, 1U);
    EXPECT_EQ(reserved[1].bytes, 3 * 100);
}

TEST_F(RtpPayloadDeserializerVP8Test, ConsumedPacketsReturnToThePool) {
    for (const Wire& wire : frameA(100)) {
        receive(wire);
    }
    EXPECT_EQ(pool->idleCount(), 4U);
}

// After a reset the half-gathered frame is gone: its packets are back in the pool and the
// packets that follow never join it.
TEST_F(RtpPayloadDeserializerVP8Test, ResetForgetsTheFrameBeingGathered) {
    const std::vector<Wire> wires = frameA(100);
    receive(wires[0]);
    receive(wires[1]);
    deserializer->reset();
    EXPECT_EQ(pool->idleCount(), 2U);
    receive(wires[2]);
    receive(wires[3]);
    receive(frameBStart(104));
    EXPECT_TRUE(delivered.empty()) << "partition 0 of frame A went with the reset";
    receive({105, 4000, true, concat(descriptor(false, 0, 8), {0x02})});
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].rtpTimestamp, 4000U);
}

// Packets of one time stamp that never see a marker are dropped once the frame holds too
// many packets or bytes, or has waited too long; the next frame is assembled as usual.
TEST_F(RtpPayloadDeserializerVP8Test, UnfinishedFramesAreBoundedAndCounted) {
    struct Case {
        const char* name;
        std::size_t payloadBytes;
        std::uint64_t arrivalStepUs;
        std::size_t packetsHeldAtMost;
    };
    const std::size_t bigPayload = 1400;
    const Case cases[] = {
        {"many small packets", 1, 1, RtpPayloadDeserializerVP8::kMaxFramePackets},
        {"large packets", bigPayload, 1, RtpPayloadDeserializerVP8::kMaxFrameBytes / (12 + 3 + bigPayload)},
        {"a slow trickle", 1, 500000, RtpPayloadDeserializerVP8::kMaxFrameAgeUs / 500000 + 1},
    };
    const std::size_t sent = RtpPayloadDeserializerVP8::kMaxFramePackets * 2 + 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(4096);
        deserializer->setPacketPool(nullptr);  // so dropped packets are freed, not pooled
        std::vector<std::weak_ptr<Packet>> received;
        std::uint16_t sequence = 0;
        for (std::size_t i = 0; i < sent; ++i, ++sequence) {
            received.push_back(receive({sequence, 700, false, concat(descriptor(i == 0, 0, 1), Bytes(c.payloadBytes))},
                                       1000000 + i * c.arrivalStepUs));
        }
        const auto held = std::count_if(received.begin(), received.end(), [](const auto& p) { return !p.expired(); });
        EXPECT_LE(static_cast<std::size_t>(held), c.packetsHeldAtMost);
        EXPECT_GE(deserializer->abandonedFrames(), 1U);
        EXPECT_TRUE(delivered.empty());

        receive({sequence, 900, true, concat(descriptor(true, 0, 2), {0x00, 0x01})}, 1000000 + sent * c.arrivalStepUs);
        receive({static_cast<std::uint16_t>(sequence + 1), 1200, true, concat(descriptor(true, 0, 3), {0x01})},
                1000000 + sent * c.arrivalStepUs);
        ASSERT_FALSE(delivered.empty());
        EXPECT_EQ(delivered[0].rtpTimestamp, 900U);
    }
}

}  // namespace
}  // namespace tlv::media::video
