#include "tlv_sdk/src/common/TimedHandlerQueue.h"

#include "tests/tlv_sdk/common/TestDataHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlv::utils {
namespace {

HandlerEntry entryDueAt(std::uint64_t due, std::vector<std::string>& ran, const std::string& label) {
    HandlerEntry entry;
    entry.due = due;
    entry.handler = [&ran, label] { ran.push_back(label); };
    return entry;
}

std::vector<std::string> popAll(TimedHandlerQueue& queue, std::vector<std::string>& ran) {
    HandlerEntry entry;
    while (!queue.isEmpty() && queue.pop(entry))
        entry.handler();
    return ran;
}

TEST(TimedHandlerQueue, IdsStartAtTwoAndGrow) {
    TimedHandlerQueue queue;
    EXPECT_EQ(queue.newId(), 2u);
    EXPECT_EQ(queue.newId(), 3u);
    EXPECT_EQ(queue.newId(), 4u);
}

TEST(TimedHandlerQueue, OrdersByDueTimeKeepingPushOrderForEqualTimes) {
    // Due times in the past, so pop never waits.
    TimedHandlerQueue queue;
    std::vector<std::string> ran;
    const std::pair<std::uint64_t, const char*> pushes[] = {{5, "a"}, {3, "b"}, {5, "c"}, {3, "d"}, {1, "e"}, {5, "f"}};
    for (const auto& [due, label] : pushes)
        ASSERT_TRUE(queue.push(entryDueAt(due, ran, label)));
    EXPECT_EQ(popAll(queue, ran), (std::vector<std::string>{"e", "b", "d", "a", "c", "f"}));
}

TEST(TimedHandlerQueue, RefusesIdsThatAreNotLive) {
    TimedHandlerQueue queue;
    std::vector<std::string> ran;
    HandlerEntry neverHandedOut = entryDueAt(0, ran, "never");
    neverHandedOut.id = 7;
    EXPECT_FALSE(queue.push(neverHandedOut));

    const std::uint32_t id = queue.newId();
    HandlerEntry live = entryDueAt(0, ran, "live");
    live.id = id;
    EXPECT_TRUE(queue.push(live));
    EXPECT_TRUE(queue.push(live));
    EXPECT_TRUE(queue.push(entryDueAt(0, ran, "plain")));

    queue.cancel(id);
    EXPECT_FALSE(queue.push(live));
    EXPECT_EQ(popAll(queue, ran), std::vector<std::string>{"plain"});
}

TEST(TimedHandlerQueue, StopKeepsOnlyMustCompleteEntriesAndRefusesPushes) {
    TimedHandlerQueue queue(std::chrono::milliseconds(10));
    std::vector<std::string> ran;
    const std::uint32_t id = queue.newId();
    HandlerEntry delayed = entryDueAt(0, ran, "delayed");
    delayed.id = id;
    HandlerEntry mustComplete = entryDueAt(0, ran, "must complete");
    mustComplete.mustComplete = true;
    queue.push(entryDueAt(0, ran, "plain"));
    queue.push(delayed);
    queue.push(mustComplete);

    queue.stop();  // nobody pops here: the bounded wait runs out
    EXPECT_TRUE(logFileContains("Failed to drain the queue from initial length 1"));
    EXPECT_FALSE(queue.push(entryDueAt(0, ran, "after stop")));

    HandlerEntry entry;
    ASSERT_TRUE(queue.pop(entry));
    entry.handler();
    EXPECT_FALSE(queue.pop(entry));
    EXPECT_EQ(ran, std::vector<std::string>{"must complete"});
}

}  // namespace
}  // namespace tlv::utils
