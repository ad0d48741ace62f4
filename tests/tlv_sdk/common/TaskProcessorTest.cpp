#include "tlv_sdk/src/common/TaskProcessor.h"

#include "tests/tlv_sdk/common/TestDataHome.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::utils {
namespace {

using namespace std::chrono_literals;

// What the worker did, in order; the test thread waits on it.
class Journal {
public:
    void add(const std::string& what) {
        // Notified under the lock: a waiter that has seen the entry may destroy the journal.
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(what);
        changed_.notify_all();
    }
    std::vector<std::string> waitForCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return entries_.size() >= count; });
        return entries_;
    }
    std::function<void()> recorder(const std::string& what) {
        return [this, what] { add(what); };
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// Holds the worker until opened, so that the test can queue entries behind it.
class Gate {
public:
    std::function<void()> waiter() {
        return [future = promise_.get_future().share()] { future.wait(); };
    }
    void open() { promise_.set_value(); }

private:
    std::promise<void> promise_;
};

// Short waits where a test wants them to run out; generous ones where the thread is meant to end.
const TaskProcessorTimings shortDrainTimings{50ms, 10s, 5};
const TaskProcessorTimings interruptSoonTimings{50ms, 200ms, 1};
const TaskProcessorTimings giveUpSoonTimings{50ms, 10ms, 5};

TEST(TaskProcessor, RunsPostsInOrderOnItsNamedThread) {
    TaskProcessor processor("/base logic AO/");
    Journal journal;
    processor.post([&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        journal.add(name);
    });
    for (int index = 0; index < 100; ++index)
        processor.post(journal.recorder(std::to_string(index)));

    const std::vector<std::string> ran = journal.waitForCount(101);
    ASSERT_EQ(ran.size(), 101u);
    EXPECT_EQ(ran[0], "/base logic AO/");
    for (int index = 0; index < 100; ++index)
        EXPECT_EQ(ran[index + 1], std::to_string(index));
}

TEST(TaskProcessor, DelayedEntryRunsNoEarlierThanAsked) {
    TaskProcessor processor("delays");
    std::promise<std::uint64_t> ranAt;
    const std::uint64_t postedAt = getMonotonicMicros();
    processor.postDelayed(30, processor.queue()->newId(), [&](std::uint32_t) { ranAt.set_value(getMonotonicMicros()); });
    EXPECT_GE(ranAt.get_future().get() - postedAt, 30000u);
}

TEST(TaskProcessor, DueDelayedEntryRunsBetweenEarlierAndLaterPosts) {
    TaskProcessor processor("ordering");
    Journal journal;
    Gate gate;
    processor.post(gate.waiter());
    processor.post(journal.recorder("earlier post"));
    processor.postDelayed(0, processor.queue()->newId(), [&](std::uint32_t) { journal.add("delayed"); });
    processor.post(journal.recorder("later post"));
    gate.open();
    EXPECT_EQ(journal.waitForCount(3), (std::vector<std::string>{"earlier post", "delayed", "later post"}));
}

TEST(TaskProcessor, DelayedEntriesNeedALiveId) {
    TaskProcessor processor("ids");
    Journal journal;
    auto record = [&](std::uint32_t id) { journal.add("delayed " + std::to_string(id)); };

    processor.postDelayed(0, 0, record);
    processor.postDelayed(0, 99, record);
    const std::uint32_t cancelled = processor.queue()->newId();
    processor.postDelayed(60000, cancelled, record);
    processor.queue()->cancel(cancelled);
    EXPECT_TRUE(processor.queue()->isEmpty());
    processor.postDelayed(0, cancelled, record);

    processor.post(journal.recorder("marker"));
    EXPECT_EQ(journal.waitForCount(1), std::vector<std::string>{"marker"});
}

TEST(TaskProcessor, IdStaysLiveForRepeatedPostsUntilCancelled) {
    TaskProcessor processor("timer");
    Journal journal;
    const std::uint32_t id = processor.queue()->newId();
    std::function<void(std::uint32_t)> tick = [&](std::uint32_t ownId) {
        journal.add("tick");
        processor.postDelayed(1, ownId, tick);
    };
    processor.postDelayed(1, id, tick);
    journal.waitForCount(3);
    std::promise<void> cancelled;
    processor.post([&] { processor.queue()->cancel(id); });
    processor.post([&] {
        journal.add("cancelled");
        cancelled.set_value();
    });
    cancelled.get_future().wait();
    EXPECT_TRUE(processor.queue()->isEmpty());
    EXPECT_EQ(journal.waitForCount(0).back(), "cancelled");
}

TEST(TaskProcessor, ThrowingHandlerIsReportedAndThreadKeepsServing) {
    struct Case {
        std::function<void()> thrower;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {[] { throw StratelException("resolver down", 2012); }, 2012, "Unhandled exception in TaskProcessor: resolver down"},
        {[] { throw std::runtime_error("bad state"); }, -1, "Unhandled exception in TaskProcessor AO thread: bad state"},
        {[] { throw 42; }, -1, "Unknown unhandled exception in TaskProcessor AO thread"},
    };
    TaskProcessor processor("throwing");
    for (const Case& c : cases) {
        Journal journal;
        processor.post(c.thrower, [&](int code, const std::string& message) {
            journal.add(std::to_string(code) + " " + message);
        });
        processor.post(journal.recorder("next"));
        EXPECT_EQ(journal.waitForCount(2), (std::vector<std::string>{std::to_string(c.code) + " " + c.message, "next"}));
        EXPECT_TRUE(logFileContains(c.message));
    }
}

TEST(TaskProcessor, MissingOrThrowingErrorHandlerIsLoggedAndSwallowed) {
    TaskProcessor processor("swallowing");
    Journal journal;
    processor.post([] { throw std::runtime_error("no handler"); });
    processor.post([] { throw std::runtime_error("bad handler"); },
                   [](int, const std::string&) { throw std::runtime_error("handler failed"); });
    processor.post(journal.recorder("still serving"));
    journal.waitForCount(1);
    EXPECT_TRUE(logFileContains("No error handler specified. Just swallowing exception."));
    EXPECT_TRUE(logFileContains("Exception in error handler: handler failed"));
}

TEST(TaskProcessor, DefaultErrorHandlerServesDelayedEntriesWithoutOne) {
    TaskProcessor processor("defaults");
    Journal journal;
    processor.setDefaultErrorHandler([&](int code, const std::string&) { journal.add(std::to_string(code)); });
    processor.postDelayed(0, processor.queue()->newId(), [](std::uint32_t) { throw StratelException("x", 1006); });
    EXPECT_EQ(journal.waitForCount(1), std::vector<std::string>{"1006"});
}

TEST(TaskProcessor, StopRunsOnlyMustCompleteEntriesAndRefusesNewOnes) {
    TaskProcessor processor("stopping", shortDrainTimings);
    Journal journal;
    Gate gate;
    processor.post(gate.waiter());
    processor.post(journal.recorder("plain"));
    processor.postDelayed(0, processor.queue()->newId(), [&](std::uint32_t) { journal.add("delayed"); });
    EXPECT_TRUE(processor.postWithCompletion(journal.recorder("must complete")));

    processor.queue()->stop();  // the worker is held at the gate: the drain wait runs out
    gate.open();
    processor.stop(true);

    EXPECT_FALSE(processor.postWithCompletion(journal.recorder("after stop")));
    processor.post(journal.recorder("after stop"));
    EXPECT_EQ(journal.waitForCount(1), std::vector<std::string>{"must complete"});
}

// Owners often hand their processor to their own handlers, so the last reference can go
// on the worker thread itself: the processor then ends without joining its own thread.
TEST(TaskProcessor, LastReferenceReleasedOnItsOwnThreadEndsTheThreadCleanly) {
    struct Case {
        const char* name;
        // Queues entries that hold copies of `processor`; the last of them to go releases it.
        void (*queueRelease)(const std::shared_ptr<TaskProcessor>& processor, Journal& journal);
    };
    const Case cases[] = {
        {"the handler drops it while running",
         [](const std::shared_ptr<TaskProcessor>& processor, Journal& journal) {
             processor->post([&journal, owner = processor]() mutable {
                 owner.reset();
                 journal.add("released");
             });
         }},
        {"the entry drops it after its handler ran",
         [](const std::shared_ptr<TaskProcessor>& processor, Journal& journal) {
             processor->post([&journal, owner = processor] { journal.add("released"); });
         }},
        {"a handler cancels the delayed entry holding it",
         [](const std::shared_ptr<TaskProcessor>& processor, Journal& journal) {
             const std::uint32_t id = processor->queue()->newId();
             processor->postDelayed(60000, id, [owner = processor](std::uint32_t) {});
             processor->post([&journal, queue = processor->queue(), id] {
                 queue->cancel(id);
                 journal.add("released");
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        Gate gate;
        std::promise<void> threadEnded;
        auto processor = std::make_shared<TaskProcessor>("self release");
        processor->post([&threadEnded, wait = gate.waiter()] {
            boost::this_thread::at_thread_exit([&threadEnded] { threadEnded.set_value(); });
            wait();
        });
        c.queueRelease(processor, journal);
        processor->post(journal.recorder("plain entry"));
        EXPECT_TRUE(processor->postWithCompletion(journal.recorder("must complete")));
        processor.reset();
        gate.open();

        ASSERT_EQ(threadEnded.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_EQ(journal.waitForCount(0), (std::vector<std::string>{"released", "must complete"}));
    }
}

TEST(TaskProcessor, StopInterruptsAWorkerThatDoesNotEnd) {
    TaskProcessor processor("sleeper", interruptSoonTimings);
    std::promise<void> started;
    processor.post([&] {
        started.set_value();
        boost::this_thread::sleep_for(boost::chrono::minutes(5));  // an interruption point
    });
    started.get_future().wait();
    EXPECT_NO_THROW(processor.stop(true));
    EXPECT_TRUE(logFileContains("Trying to interrupt sleeper"));
    EXPECT_TRUE(logFileContains("ActiveObject::run() caught thread interruption request. Returning."));
}

TEST(TaskProcessor, StopReportsAThreadLeftDangling) {
    auto release = std::make_shared<std::promise<void>>();
    std::promise<void> started;
    {
        TaskProcessor processor("stuck", giveUpSoonTimings);
        processor.post([&started, stuck = release->get_future().share()] {
            started.set_value();
            stuck.wait();  // not an interruption point
        });
        started.get_future().wait();
        try {
            processor.stop(true);
            ADD_FAILURE() << "no error raised";
        } catch (const StratelException& error) {
            EXPECT_EQ(error.code(), 1006);
            EXPECT_STREQ(error.what(), "Failed to drain the task queue");
        }
        EXPECT_TRUE(logFileContains("Failed to collect the thread. Leaving the thread dangling stuck"));
        processor.stop(false);  // a second stop does not wait again
    }
    release->set_value();  // the dangling thread ends on its own
}

}  // namespace
}  // namespace tlv::utils
