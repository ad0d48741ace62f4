#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace tlv::netio {
namespace {

constexpr std::uint32_t kMediaChunk = 1792;

TEST(PacketPool, PacketHasHeadroomInFrontOfPayload) {
    PacketPool pool(kMediaChunk);
    NetworkPacket packet;
    ASSERT_TRUE(pool.allocate(100, packet));
    EXPECT_EQ(packet.length, 100);
    EXPECT_EQ(packet.capacity, 150);
    EXPECT_EQ(packet.headroom, 50);
    // The whole chunk, headroom included, is writable.
    std::memset(packet.data - packet.headroom, 0xAB, kMediaChunk);
    pool.release(packet);
    EXPECT_EQ(packet.data, nullptr);
}

TEST(PacketPool, LastReleasedChunkIsHandedOutFirst) {
    PacketPool pool(kMediaChunk);
    NetworkPacket first, second;
    ASSERT_TRUE(pool.allocate(10, first));
    ASSERT_TRUE(pool.allocate(10, second));
    std::uint8_t* const secondData = second.data;
    pool.release(second);
    NetworkPacket again;
    ASSERT_TRUE(pool.allocate(500, again));
    EXPECT_EQ(again.data, secondData);
    pool.release(again);
    pool.release(first);
}

TEST(PacketPool, FirstBlockHolds32ChunksAndThe33rdComesFromANewBlock) {
    PacketPool pool(kMediaChunk);
    std::vector<NetworkPacket> packets(PacketPool::kFirstBlockChunks + 1);
    for (auto& packet : packets) {
        ASSERT_TRUE(pool.allocate(1, packet));
    }
    std::vector<std::uint8_t*> firstBlock;
    for (unsigned i = 0; i < PacketPool::kFirstBlockChunks; ++i) {
        firstBlock.push_back(packets[i].data);
    }
    const auto [lowest, highest] = std::minmax_element(firstBlock.begin(), firstBlock.end());
    EXPECT_EQ(*highest - *lowest, std::ptrdiff_t{kMediaChunk} * (PacketPool::kFirstBlockChunks - 1));
    std::uint8_t* const extra = packets.back().data;
    EXPECT_TRUE(extra < *lowest || extra > *highest);
    for (auto& packet : packets) {
        pool.release(packet);
    }
}

TEST(PacketPool, RefusesPayloadsThatDoNotFitAChunk) {
    PacketPool pool(kMediaChunk);
    NetworkPacket packet;
    EXPECT_TRUE(pool.allocate(kMediaChunk - PacketPool::kHeadroom, packet));
    pool.release(packet);

    NetworkPacket refused;
    EXPECT_FALSE(pool.allocate(kMediaChunk - PacketPool::kHeadroom + 1, refused));
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(refused.length, 0);

    PacketPool large(70000);  // payload plus headroom must still fit the 16-bit capacity
    EXPECT_FALSE(large.allocate(UINT16_MAX, refused));
}

TEST(PacketPool, ReleasingAnEmptyPacketDoesNothing) {
    PacketPool pool(kMediaChunk);
    NetworkPacket empty;
    pool.release(empty);
    NetworkPacket packet;
    EXPECT_TRUE(pool.allocate(1, packet));
    pool.release(packet);
}

TEST(PacketPool, ThreadsNeverShareAChunk) {
    PacketPool pool(kMediaChunk);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    std::vector<int> clashes(kThreads, 0);
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([&pool, &clashes, id] {
            for (int round = 0; round < kRounds; ++round) {
                NetworkPacket packet;
                if (!pool.allocate(64, packet)) {
                    ++clashes[id];
                    continue;
                }
                std::memset(packet.data, id, packet.length);
                for (int i = 0; i < packet.length; ++i) {
                    if (packet.data[i] != id) {
                        ++clashes[id];
                        break;
                    }
                }
                pool.release(packet);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int id = 0; id < kThreads; ++id) {
        EXPECT_EQ(clashes[id], 0) << "thread " << id;
    }
}

}  // namespace
}  // namespace tlv::netio
