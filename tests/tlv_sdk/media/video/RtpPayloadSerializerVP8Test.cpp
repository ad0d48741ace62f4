/*
 * Serializes hand-built VP8 frames and checks the packets: descriptor bytes, split points, markers
 * and copied fields. The fixture's packet callback copies what each test needs into a list and
 * gives the packet back to the pool, so the checks run on copies. A test calls configure with its
 * size limit first, then builds a frame, serializes it and reads the list; tests that loop over
 * cases clear the list before each one.
 */
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::media::video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One packet as it left the serializer.
struct Sent {
    Bytes descriptorAndPayload;  // everything after the header room
    std::uint8_t marker;
    std::uint8_t type;
    std::uint8_t layer;
    std::uint64_t pts;
};

class RtpPayloadSerializerVP8Test : public ::testing::Test {
protected:
    void SetUp() override {
        serializer.setPayloadTypes(100, 101);
        serializer.setPacketPool(pool);
        serializer.setPacketCallback([this](const std::shared_ptr<Packet>& packet) {
            // The bytes are copied before the release below, since a pooled packet may be handed
            // out again and overwritten. The copy starts after the header room, which the
            // serializer leaves for the RTP header.
            sent.push_back({Bytes(packet->data + headerRoom, packet->data + packet->size), packet->isLastFragment,
                            packet->type, packet->layer, packet->pts});
            pool->release(packet);
        });
    }

    // A frame of partitions with these lengths; partition bytes count up from their index.
    void makeFrame(const std::vector<std::int32_t>& lengths, std::int32_t pictureId, std::uint32_t flags = 0) {
        // One frame object serves all cases of a table, so the partitions of the case before must
        // go first.
        frame.reset();
        frame.pictureId = pictureId;
        frame.flags = flags;
        frame.layer = 1;
        frame.pts = 123456;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            auto partition = std::make_shared<Partition>();
            partition->reserve(lengths[i]);
            partition->length = lengths[i];
            partition->index = static_cast<std::uint16_t>(i);
            partition->isLast = i + 1 == lengths.size() ? 1 : 0;
            for (std::int32_t b = 0; b < lengths[i]; ++b) {
                // The value wraps at 256, and the step of 50 per index gives neighbouring
                // partitions different first bytes: partition 1 starts at 50, and byte 1999 of
                // partition 0 is 1999 - 7 * 256 = 207.
                partition->data[b] = static_cast<std::uint8_t>(i * 50 + b);
            }
            frame.partitions.push_back(partition);
        }
    }

    // The descriptor length must fit the frame's picture id: 3 bytes up to 127, 4 bytes from 128.
    // A wrong value shifts every size, and one larger than the packet wraps the unsigned
    // subtraction.
    std::vector<std::size_t> payloadSizes(std::size_t descriptorLength) const {
        std::vector<std::size_t> sizes;
        for (const auto& packet : sent) {
            sizes.push_back(packet.descriptorAndPayload.size() - descriptorLength);
        }
        return sizes;
    }

    // The callback skips this many bytes, so configure must be given the same number.
    std::uint32_t headerRoom = 12;
    std::shared_ptr<ObjectPool<Packet>> pool = std::make_shared<ObjectPool<Packet>>();
    RtpPayloadSerializerVP8 serializer;
    FrameWithPartitions frame;
    std::vector<Sent> sent;
};

TEST_F(RtpPayloadSerializerVP8Test, DescriptorsCarryPictureIdStartPartitionAndDroppable) {
    struct Case {
        const char* name;
        std::int32_t pictureId;
        std::uint32_t flags;
        Bytes firstDescriptor;   // of partition 0's packet
        Bytes secondDescriptor;  // of partition 1's packet
    };
    // The first byte is 0x80 (X) plus 0x10 (start of partition) plus the partition index, and 0x20
    // more for a droppable frame: 0xB1 is the start of partition 1 in such a frame. The second
    // byte, 0x80, announces the picture id. Up to 127 the id takes one byte; from 128 it takes
    // two, the first with its top bit set, so 128 becomes 0x80 0x80.
    const std::vector<Case> cases = {
        {"7-bit picture id", 127, 0, {0x90, 0x80, 0x7F}, {0x91, 0x80, 0x7F}},
        {"15-bit picture id", 128, 0, {0x90, 0x80, 0x80, 0x80}, {0x91, 0x80, 0x80, 0x80}},
        {"largest picture id", 32767, 0, {0x90, 0x80, 0xFF, 0xFF}, {0x91, 0x80, 0xFF, 0xFF}},
        {"droppable frame", 5, FrameWithPartitions::kDroppableFlag, {0xB0, 0x80, 0x05}, {0xB1, 0x80, 0x05}},
        {"key frame flag is not droppable", 5, FrameWithPartitions::kKeyFrameFlag, {0x90, 0x80, 0x05}, {0x91, 0x80, 0x05}},
    };
    serializer.configure(1300, headerRoom, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        makeFrame({40, 20}, c.pictureId, c.flags);
        serializer.serialize(frame);
        ASSERT_EQ(sent.size(), 2U);
        // Descriptors are 3 or 4 bytes long depending on the id, so the prefix is compared by the
        // expected length and the total size then shows that no byte lies between descriptor and
        // payload.
        EXPECT_EQ(Bytes(sent[0].descriptorAndPayload.begin(), sent[0].descriptorAndPayload.begin() + c.firstDescriptor.size()),
                  c.firstDescriptor);
        EXPECT_EQ(Bytes(sent[1].descriptorAndPayload.begin(), sent[1].descriptorAndPayload.begin() + c.secondDescriptor.size()),
                  c.secondDescriptor);
        EXPECT_EQ(sent[0].descriptorAndPayload.size(), c.firstDescriptor.size() + 40);
        EXPECT_EQ(sent[1].descriptorAndPayload.size(), c.secondDescriptor.size() + 20);
    }
}

TEST_F(RtpPayloadSerializerVP8Test, PartitionsAreSplitAtThePayloadLimit) {
    struct Case {
        const char* name;
        std::uint32_t maxPacketSize;
        std::uint32_t minPacketsPerFrame;
        std::vector<std::int32_t> partitions;
        std::vector<std::size_t> chunks;
        std::vector<std::uint8_t> markers;
        std::vector<bool> starts;
    };
    // With a limit of 1300, 12 bytes come off first, then 12 of header room and 4 of descriptor,
    // leaving 1272: a partition of 2000 splits into 1272 + 728. With a minimum of 3, lengths 600
    // and 60 give a share of 660 / 3 = 220, less the same 28 bytes = 192, so 600 becomes three
    // chunks of 192 and one of 24. No packet holds bytes of two partitions, which is why asking
    // for 3 packets can give 4 or 5.
    const std::vector<Case> cases = {
        {"partition larger than a packet", 1300, 0, {2000}, {1272, 728}, {0, 1}, {true, false}},
        {"first partition split, marker only at the end", 1300, 0, {2000, 500}, {1272, 728, 500}, {0, 0, 1},
         {true, false, true}},
        {"small frame spread over about three packets", 1300, 3, {300, 60}, {100, 100, 100, 60}, {0, 0, 0, 1},
         {true, false, false, true}},
        {"frame with enough partitions ignores the minimum", 1300, 2, {300, 60}, {300, 60}, {0, 1}, {true, true}},
        {"share above the payload size is capped by it", 1300, 1, {2000}, {1272, 728}, {0, 1}, {true, false}},
        {"share of 128 bytes or more is used as is", 1300, 3, {600, 60}, {192, 192, 192, 24, 60}, {0, 0, 0, 0, 1},
         {true, false, false, false, true}},
        {"tiny frame wraps around to the full payload size", 1300, 3, {20, 10}, {20, 10}, {0, 1}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        serializer.configure(c.maxPacketSize, headerRoom, false);
        // Set in every case, zero included, because the serializer is shared and would keep the
        // minimum of the case before.
        serializer.setMinPacketsPerFrame(c.minPacketsPerFrame);
        // Picture id 300 needs two bytes, which makes the descriptor the 4 bytes that payloadSizes
        // is told to take off.
        makeFrame(c.partitions, 300);
        serializer.serialize(frame);
        EXPECT_EQ(payloadSizes(4), c.chunks);
        std::vector<std::uint8_t> markers;
        std::vector<bool> starts;
        for (const auto& packet : sent) {
            markers.push_back(packet.marker);
            // Bit 0x10 is set only on the first chunk of a partition; a receiver needs it to tell
            // a new partition from a continued one.
            starts.push_back((packet.descriptorAndPayload[0] & 0x10) != 0);
        }
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(starts, c.starts);
    }
}

TEST_F(RtpPayloadSerializerVP8Test, PacketsCarryFrameFieldsAndPartitionBytesInOrder) {
    serializer.configure(1300, headerRoom, true);
    makeFrame({2000, 30}, 9);
    serializer.serialize(frame);
    // The 2000 bytes need two packets, and the 30 of the next partition get a third of their own.
    ASSERT_EQ(sent.size(), 3U);
    Bytes rebuilt;
    for (const auto& packet : sent) {
        EXPECT_EQ(packet.type, 101) << "alternate payload type";
        EXPECT_EQ(packet.layer, 1);
        EXPECT_EQ(packet.pts, 123456U);
        // Picture id 9 fits in one byte, so the payload starts after 3 descriptor bytes.
        rebuilt.insert(rebuilt.end(), packet.descriptorAndPayload.begin() + 3, packet.descriptorAndPayload.end());
    }
    ASSERT_EQ(rebuilt.size(), 2030U);
    EXPECT_EQ(rebuilt[1999], static_cast<std::uint8_t>(1999));
    // The first byte of partition 1 follows directly on the last of partition 0, so nothing was
    // lost, repeated or swapped at the seam.
    EXPECT_EQ(rebuilt[2000], 50);
    // The switch takes effect on the next frame without another configure, and the same frame
    // object can be serialized again.
    serializer.setUseAlternatePayloadType(false);
    sent.clear();
    serializer.serialize(frame);
    EXPECT_EQ(sent.front().type, 100);
}

TEST_F(RtpPayloadSerializerVP8Test, LimitWithoutRoomForDataDropsTheFrame) {
    // The capture has to exist before serialize runs, or the warning would be missed.
    test::LogCapture log;
    // 28 - 12 leaves 16, and 12 of header room plus the 4-byte descriptor for id 300 use them all.
    // With 0 bytes of data per packet a partition could never be finished, so the whole frame is
    // dropped with a warning.
    serializer.configure(28, 12, false);  // 16 bytes of payload: header room and descriptor fill them
    makeFrame({50, 10}, 300);
    serializer.serialize(frame);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(log.contains(logging::WARN, "Dropping a VP8 frame"));
}

}  // namespace
}  // namespace tlv::media::video
