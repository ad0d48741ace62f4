#include "tlv_sdk/src/common/TimedHandlerQueue.h"

#include "tests/tlv_sdk/common/TestDataHome.h"

#include "tlv_sdk/src/common/Utils.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <future>
#include <string>
#include <thread>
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

HandlerEntry post(std::vector<std::string>& ran, const std::string& label) {
    HandlerEntry entry;
    entry.handler = [&ran, label] { ran.push_back(label); };
    return entry;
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

TEST(TimedHandlerQueue, PostsKeepTheirOrderAndMeetTimedEntriesByTime) {
    TimedHandlerQueue queue;
    std::vector<std::string> ran;
    const std::uint32_t id = queue.newId();
    HandlerEntry later = entryDueAt(getMonotonicMicros() + 3600000000u, ran, "in an hour");
    later.id = id;
    ASSERT_TRUE(queue.push(later));
    ASSERT_TRUE(queue.push(entryDueAt(0, ran, "long due")));
    ASSERT_TRUE(queue.pushNow(post(ran, "first post")));
    ASSERT_TRUE(queue.push(entryDueAt(getMonotonicMicros(), ran, "due now")));
    ASSERT_TRUE(queue.pushNow(post(ran, "second post")));
    HandlerEntry withId = post(ran, "post with an id");
    withId.id = id;
    EXPECT_FALSE(queue.pushNow(withId));

    HandlerEntry entry;
    for (int index = 0; index < 4; ++index) {
        ASSERT_TRUE(queue.pop(entry));
        entry.handler();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"long due", "first post", "due now", "second post"}));
    EXPECT_FALSE(queue.isEmpty());
}

// Posts keep their error handler and completion flag apart from the work; each popped entry
// carries its own, and one without leaves none behind from the entry popped before it.
TEST(TimedHandlerQueue, PostsCarryTheirOwnErrorHandlerAndCompletion) {
    struct Case {
        const char* label;
        bool errorHandler;
        bool mustComplete;
    };
    const Case cases[] = {
        {"both", true, true}, {"neither", false, false}, {"handler only", true, false}, {"completion only", false, true}};
    TimedHandlerQueue queue;
    std::vector<std::string> ran;
    std::vector<std::string> reported;
    for (const Case& c : cases) {
        HandlerEntry entry = post(ran, c.label);
        if (c.errorHandler)
            entry.errorHandler = [&reported, label = std::string(c.label)](int, const std::string&) { reported.push_back(label); };
        entry.mustComplete = c.mustComplete;
        ASSERT_TRUE(queue.pushNow(std::move(entry)));
    }

    HandlerEntry entry;  // reused, as the worker does
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(queue.pop(entry));
        entry.handler();
        EXPECT_EQ(ran.back(), c.label);
        EXPECT_EQ(entry.mustComplete, c.mustComplete);
        ASSERT_EQ(static_cast<bool>(entry.errorHandler), c.errorHandler);
        if (c.errorHandler) {
            entry.errorHandler(1, "failed");
            EXPECT_EQ(reported.back(), c.label);
        }
    }
}

// A processor with a timer pending (a periodic check) and a post now and then: each pass of
// the worker must reuse the chunks it emptied, not leave one more spare behind every time.
TEST(TimedHandlerQueue, PostsBesideAPendingTimerDoNotPileUpChunks) {
    TimedHandlerQueue queue;
    std::vector<std::string> ran;
    HandlerEntry later = entryDueAt(getMonotonicMicros() + 3600000000u, ran, "in an hour");
    later.id = queue.newId();
    ASSERT_TRUE(queue.push(later));
    int served = 0;
    const auto pass = [&] {
        HandlerEntry entry;
        entry.handler = [&served] { ++served; };
        ASSERT_TRUE(queue.pushNow(std::move(entry)));
        ASSERT_TRUE(queue.pop(entry));
        entry.handler();
    };
    for (int i = 0; i < 10; ++i)
        pass();
    const std::size_t before = mallinfo2().uordblks;
    constexpr int kPasses = 1000;
    for (int i = 0; i < kPasses; ++i)
        pass();
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_EQ(served, 10 + kPasses);
    // Unfixed, a pass kept a spare chunk of 256 entries, megabytes by now.
    EXPECT_LT(after > before ? after - before : 0, 64u * 1024);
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

// The worker takes the queued posts in one go; a close while it runs them still drops
// those that need not complete, and a stop learns of the drain well before its time-out.
TEST(TimedHandlerQueue, CloseReachesPostsTheWorkerHasTaken) {
    TimedHandlerQueue queue(std::chrono::seconds(60));
    std::vector<std::string> ran;  // written by the worker only, read once it has ended
    std::promise<void> entered;
    std::promise<void> release;
    HandlerEntry gate;
    gate.handler = [&entered, released = release.get_future().share()] {
        entered.set_value();
        released.wait();
    };
    HandlerEntry mustComplete = post(ran, "must complete");
    mustComplete.mustComplete = true;
    queue.pushNow(gate);
    queue.pushNow(mustComplete);
    queue.pushNow(post(ran, "plain"));  // dropped last: nothing is handed out after it
    std::thread worker([&] {
        HandlerEntry entry;
        while (queue.pop(entry))
            entry.handler();
    });
    entered.get_future().wait();
    EXPECT_FALSE(queue.isEmpty());  // taken entries still count

    std::future<void> stopped = std::async(std::launch::async, [&] { queue.stop(); });
    while (queue.pushNow(HandlerEntry{[] {}, {}}))  // until the stop has closed the queue
        std::this_thread::yield();
    release.set_value();
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    stopped.wait();
    worker.join();

    EXPECT_EQ(ran, std::vector<std::string>{"must complete"});
    EXPECT_TRUE(queue.isEmpty());
}

}  // namespace
}  // namespace tlv::utils
