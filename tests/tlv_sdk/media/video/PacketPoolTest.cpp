/*
 * Pins down how media packets own their memory and how the object pool recycles them. The packet
 * tests cover borrowed and owned buffers, what a reset or a copy keeps, and the test for RTCP. The
 * pool tests follow the same objects through acquire and release: their order, the limit on idle
 * ones and use from several threads.
 */
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <thread>
#include <vector>

namespace tlv::media::video {
namespace {

TEST(Packet, WrapsABorrowedBufferAndLeavesItToItsOwner) {
    std::array<std::uint8_t, 12> buffer{};
    {
        // The inner scope ends the packet's life before the buffer is touched again, so a
        // destructor that freed the buffer would be noticed.
        Packet packet(buffer.data(), buffer.size());
        EXPECT_EQ(packet.data, buffer.data());
        EXPECT_EQ(packet.size, 12u);
        EXPECT_EQ(packet.maxSize, 12u);
        EXPECT_EQ(packet.borrowed, 1);
        EXPECT_EQ(packet.pts, 0u);
        // Borrowed buffers are never replaced.
    }
    buffer[0] = 1;  // still ours (ASan would report a free of stack memory)
}

TEST(Packet, ResetKeepsTheBufferAndReserveGrowsOnly) {
    Packet packet;
    packet.reserve(Packet::kOutgoingSize);
    std::uint8_t* buffer = packet.data;
    packet.size = 100;
    packet.pts = 5;
    packet.type = 100;
    packet.reserved1 = 3;
    packet.reset();
    EXPECT_EQ(packet.size, 0u);
    EXPECT_EQ(packet.pts, 0u);
    EXPECT_EQ(packet.type, 0);
    EXPECT_EQ(packet.reserved1, 0u);
    // The same pointer after reset() shows that the buffer is kept for reuse; only the fields are
    // cleared.
    EXPECT_EQ(packet.data, buffer);
    // Asking for less than the packet already has must change neither the pointer nor maxSize.
    packet.reserve(100);
    EXPECT_EQ(packet.data, buffer);
    EXPECT_EQ(packet.maxSize, Packet::kOutgoingSize);
}

TEST(Packet, AssignIsSizedBySourceAllocationAndCopiesEveryField) {
    Packet source;
    // The allocation of 2000 and the used size of 3 differ on purpose, so the check on maxSize
    // shows which of the two assign() follows.
    source.reserve(2000);
    source.size = 3;
    source.data[0] = 0x80;
    source.data[2] = 0x7F;
    source.rtpTimestamp = 90000;
    source.pts = 123456789;
    source.isLastFragment = 1;
    // The largest 16-bit value, which shows that the field is copied at full width.
    source.sequenceNumber = 65535;
    source.layer = 1;
    source.type = 100;
    source.reserved1 = 4;
    source.sendTime = -5;

    Packet target;
    target.reserve(Packet::kOutgoingSize);
    target.assign(source);
    EXPECT_EQ(target.maxSize, 2000u);  // reallocated though only 3 bytes are used
    EXPECT_EQ(target.borrowed, 0);
    EXPECT_EQ(target.size, 3u);
    EXPECT_EQ(target.data[2], 0x7F);
    EXPECT_EQ(target.rtpTimestamp, 90000u);
    EXPECT_EQ(target.pts, 123456789u);
    EXPECT_EQ(target.isLastFragment, 1);
    EXPECT_EQ(target.sequenceNumber, 65535);
    EXPECT_EQ(target.layer, 1);
    EXPECT_EQ(target.type, 100);
    EXPECT_EQ(target.reserved1, 4u);
    EXPECT_EQ(target.sendTime, -5);
}

TEST(Packet, RtcpNeedsFourBytesAndATypeFrom200To207) {
    const struct {
        // The second byte holds the type. The cases sit on both sides of each limit: 199 and 200,
        // 207 and 208.
        std::vector<std::uint8_t> bytes;
        bool rtcp;
    } cases[] = {
        {{0x80, 200, 0}, false},  // 3 bytes, whatever the type
        {{0x80, 200, 0, 6}, true},
        {{0x80, 207, 0, 1}, true},
        {{0x80, 199, 0, 1}, false},
        {{0x80, 208, 0, 1}, false},
        {{0x80, 100, 0, 1}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        const Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(packet.isRtcp(), c.rtcp) << bytes.size() << " bytes, type " << int{bytes[1]};
    }
}

TEST(ObjectPool, HandsOutRecycledObjectsFirstInFirstOut) {
    ObjectPool<Packet> pool;
    auto first = pool.acquire();
    EXPECT_EQ(first->data, nullptr);
    EXPECT_EQ(first->maxSize, 0u);
    auto second = pool.acquire();
    first->reserve(Packet::kOutgoingSize);
    first->size = 7;
    Packet* firstAddress = first.get();
    pool.release(first);
    pool.release(second);
    // A null release must be ignored; the idle count below stays at 2.
    pool.release(nullptr);
    EXPECT_EQ(pool.idleCount(), 2u);
    // The object released first comes back first, with its buffer still allocated. Users must
    // therefore call reset() themselves, as the threaded test does.
    auto again = pool.acquire();
    EXPECT_EQ(again.get(), firstAddress);
    EXPECT_EQ(again->size, 7u);  // not reset on the way out
    EXPECT_EQ(again->maxSize, Packet::kOutgoingSize);
}

TEST(ObjectPool, KeepsAtMostItsCapAndFreesTheRest) {
    ObjectPool<Packet> pool;
    std::deque<std::shared_ptr<Packet>> burst;
    for (std::size_t i = 0; i < ObjectPool<Packet>::kMaxIdle + 20; ++i) {
        burst.push_back(pool.acquire());
    }
    // A weak pointer watches the last packet without keeping it alive. It is among the 20 that
    // exceed the cap.
    std::weak_ptr<Packet> last = burst.back();
    pool.releaseAll(burst);
    EXPECT_EQ(pool.idleCount(), ObjectPool<Packet>::kMaxIdle);
    burst.clear();
    EXPECT_TRUE(last.expired());  // dropped by the pool, freed with its last reference

    // A single release into a full pool must respect the cap as well.
    pool.release(std::make_shared<Packet>());
    EXPECT_EQ(pool.idleCount(), ObjectPool<Packet>::kMaxIdle);
}

TEST(ObjectPool, ObjectsReturnFromManyThreads) {
    auto pool = std::make_shared<ObjectPool<Packet>>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([pool] {
            for (int i = 0; i < 2000; ++i) {
                auto packet = pool->acquire();
                packet->reset();
                packet->reserve(Packet::kOutgoingSize);
                pool->release(std::move(packet));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Each of the four threads holds one packet at a time, so a new one is needed only while fewer
    // than four exist. The final release leaves at least one idle.
    EXPECT_GE(pool->idleCount(), 1u);
    EXPECT_LE(pool->idleCount(), 4u);
}

}  // namespace
}  // namespace tlv::media::video
