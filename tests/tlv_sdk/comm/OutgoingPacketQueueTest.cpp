/*
 * Checks the wake-up contract of a packet queue that is emptied in batches. A push answers true
 * when the caller must start a drain; a drain answers true when packets came in while its batch
 * was being sent, so another drain has to follow. The fixture records what each drain hands over,
 * which lets the tests compare order, batch sizes and the pool's count of chunks in use.
 */
#include "tlv_sdk/src/client/core/comm/transport/OutgoingPacketQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::comm {
namespace {

constexpr std::uint32_t kChunk = 1792;

struct OutgoingPacketQueueTest : ::testing::Test {
    // Pushes a packet whose first byte is `mark`; true when the queue asked for a drain.
    bool push(std::uint8_t mark) {
        netio::NetworkPacket packet;
        EXPECT_TRUE(pool->allocate(1, packet));
        packet.data[0] = mark;
        return queue.push(packet);
    }
    // Drains into `sent`, pushing `during` while the batch is sent; the drain's answer.
    bool drain(const std::vector<std::uint8_t>& during = {}) {
        return queue.drain([&](std::vector<netio::NetworkPacket>& packets) {
            for (std::uint8_t mark : during)
                EXPECT_FALSE(push(mark)) << "a drain is pending: no second wake-up";
            batches.push_back(packets.size());
            for (netio::NetworkPacket& packet : packets) {
                sent.push_back(packet.data[0]);
                // The callback has to give back the chunks it receives, or the closing checks for
                // 0 chunks in use would fail.
                pool->release(packet);
            }
        });
    }

    std::shared_ptr<netio::PacketPool> pool = std::make_shared<netio::PacketPool>(kChunk);
    // Must stay below pool: members are initialized in declaration order, and this one takes pool.
    OutgoingPacketQueue queue{pool};
    std::vector<std::uint8_t> sent;
    std::vector<std::size_t> batches;
};

TEST_F(OutgoingPacketQueueTest, OnlyThePushThatFindsNoDrainPendingAsksForOne) {
    EXPECT_TRUE(push(1));
    EXPECT_FALSE(push(2));
    EXPECT_FALSE(drain());
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(batches, std::vector<std::size_t>{2}) << "one batch per drain";
    // The drain found nothing more: the next packet needs a wake-up again.
    EXPECT_TRUE(push(3));
    EXPECT_FALSE(drain());
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(pool->chunksInUse(), 0u);
}

TEST_F(OutgoingPacketQueueTest, PacketsPushedWhileSendingJoinThePendingDrainInOrder) {
    EXPECT_TRUE(push(1));
    // The batch holds only 1. Marks 2 and 3 arrive during sending, so the drain stays pending and
    // push(4) asks for nothing.
    EXPECT_TRUE(drain({2, 3}));
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(push(4));
    EXPECT_FALSE(drain());
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(push(5));
    EXPECT_FALSE(drain());
    EXPECT_EQ(pool->chunksInUse(), 0u);
}

TEST_F(OutgoingPacketQueueTest, PacketsStillQueuedReturnToThePoolWithTheQueue) {
    {
        // Shares the fixture's pool, so the count can still be read once the queue is destroyed.
        OutgoingPacketQueue doomed(pool);
        netio::NetworkPacket packet;
        ASSERT_TRUE(pool->allocate(10, packet));
        EXPECT_TRUE(doomed.push(packet));
        ASSERT_TRUE(pool->allocate(10, packet));
        EXPECT_FALSE(doomed.push(packet));
        EXPECT_EQ(pool->chunksInUse(), 2u);
    }
    EXPECT_EQ(pool->chunksInUse(), 0u);
}

}  // namespace
}  // namespace tlv::comm
