#include "tlv_sdk/src/common/ChunkedFifo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tlv::utils {
namespace {

// Small chunks, so a few elements cross several chunk boundaries.
using Fifo = ChunkedFifo<std::unique_ptr<int>, 4>;

void fill(Fifo& fifo, int from, int to) {
    for (int value = from; value < to; ++value)
        fifo.emplace_back(std::make_unique<int>(value));
}

std::vector<int> drain(Fifo& fifo) {
    std::vector<int> values;
    for (; !fifo.empty(); fifo.pop_front())
        values.push_back(*fifo.front());
    return values;
}

std::vector<int> range(int from, int to) {
    std::vector<int> values;
    for (int value = from; value < to; ++value)
        values.push_back(value);
    return values;
}

TEST(ChunkedFifo, KeepsOrderAcrossChunksAndAfterReuse) {
    Fifo fifo(2);
    fill(fifo, 0, 11);
    EXPECT_EQ(fifo.size(), 11u);
    EXPECT_EQ(drain(fifo), range(0, 11));
    // Refilled from the kept chunks and fresh ones.
    fill(fifo, 20, 33);
    EXPECT_EQ(drain(fifo), range(20, 33));
}

TEST(ChunkedFifo, MovesAllOrALeadingPartToAnother) {
    Fifo posts(2);
    Fifo taken(2);
    fill(posts, 0, 10);
    posts.moveLeadingTo(taken, [](const std::unique_ptr<int>& value) { return *value < 6; });
    EXPECT_EQ(posts.size(), 4u);
    EXPECT_EQ(drain(taken), range(0, 6));

    fill(posts, 10, 13);
    posts.moveAllTo(taken);
    EXPECT_TRUE(posts.empty());
    // The sequence that gave everything away takes new elements.
    fill(posts, 13, 15);
    EXPECT_EQ(drain(taken), range(6, 13));
    EXPECT_EQ(drain(posts), range(13, 15));
}

// Counts the objects alive, spent ones that a chunk still holds included.
struct Counted {
    static int alive;
    Counted() { ++alive; }
    Counted(Counted&&) noexcept { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

// A busy queue may never be quite empty: what it has already handed out must not pile up.
TEST(ChunkedFifo, AQueueThatNeverEmptiesHoldsOnlyTheChunksInUse) {
    ChunkedFifo<Counted, 4> posts(2);
    ChunkedFifo<Counted, 4> taken(2);
    posts.emplace_back();
    for (int i = 0; i < 1000; ++i) {
        posts.emplace_back();
        posts.emplace_back();
        // Everything but the newest goes, as the worker takes the posts due before a timer.
        posts.moveLeadingTo(taken, [&posts](const Counted&) { return posts.size() > 1; });
        taken.pop_front();
        taken.pop_front();
    }
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_TRUE(taken.empty());
    // Two chunks in use and two spare, of four each, at most.
    EXPECT_LE(Counted::alive, 16);
}

TEST(ChunkedFifo, KeepOnlyHandsTheOthersOverInOrder) {
    Fifo fifo(2);
    fill(fifo, 0, 10);
    fifo.pop_front();
    std::vector<int> dropped;
    fifo.keepOnly([](const std::unique_ptr<int>& value) { return *value % 3 == 0; },
                  [&](std::unique_ptr<int>&& value) { dropped.push_back(*value); });
    EXPECT_EQ(dropped, (std::vector<int>{1, 2, 4, 5, 7, 8}));
    fill(fifo, 10, 12);
    EXPECT_EQ(drain(fifo), (std::vector<int>{3, 6, 9, 10, 11}));
}

}  // namespace
}  // namespace tlv::utils
