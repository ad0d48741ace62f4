/*
 * Checks the order, timing, cancelling, repeating and shutdown of a task worker. The fixture's
 * tests drive it with a manual clock, so delays pass only when a test advances the time; tasks
 * append names to a list behind a mutex, which the test compares once the worker has settled. The
 * last two tests create workers without that clock and look at what destruction does to a running
 * and to a queued task.
 */
#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

class TaskWorkerTest : public ::testing::Test {
protected:
    // Tasks record their name; read after settle().
    TaskWorker::Task record(std::string name) {
        return [this, name] {
            std::lock_guard<std::mutex> lock(mutex_);
            ran_.push_back(name);
        };
    }
    std::vector<std::string> ran() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }

    // Declared before worker_, whose initializer uses it, so it is built first and destroyed
    // later.
    test::ManualClock clock_;
    std::shared_ptr<TaskWorker> worker_ = TaskWorker::create("test worker", clock_.function());

private:
    std::mutex mutex_;
    std::vector<std::string> ran_;
};

TEST_F(TaskWorkerTest, RunsByDueTimeUrgentFirstAndPostingOrderAmongEquals) {
    // Hold the worker in a task so that everything below queues up behind it.
    std::promise<void> release;
    // A shared_future can be copied, so the lambda that captures it by value can be too.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    worker_->post([&blocking, released] {
        blocking.set_value();
        released.wait();
    });
    // Without this wait the urgent tasks could overtake the blocking one and run before the rest
    // is queued.
    blocking.get_future().wait();

    worker_->postDelayed(record("delayed 2 ms"), 2000);
    worker_->postDelayed(record("delayed 1 ms"), 1000);
    worker_->post(record("first post"));
    worker_->post(record("second post"));
    worker_->postDelayed(record("delayed 0 after posts"), 0);
    worker_->postUrgent(record("urgent"));
    worker_->postUrgent(record("second urgent"));
    clock_.advance(5000);  // every delayed task is overdue now
    release.set_value();
    test::settle(*worker_);

    // Counted from the posting time, the plain posts and the zero delay are due at 0 and keep
    // their posting order; 1000 then precedes 2000 although it was posted later.
    EXPECT_EQ(ran(), (std::vector<std::string>{"urgent", "second urgent", "first post", "second post",
                                               "delayed 0 after posts", "delayed 1 ms", "delayed 2 ms"}));
}

TEST_F(TaskWorkerTest, DelayedTaskWaitsForItsTime) {
    worker_->postDelayed(record("later"), 10000);
    // 9000 of the 10000 leave the task waiting; the next 1000 reach its due time exactly.
    test::runFor(clock_, *worker_, 9000, 1000);
    EXPECT_TRUE(ran().empty());
    test::runFor(clock_, *worker_, 1000, 1000);
    EXPECT_EQ(ran(), std::vector<std::string>{"later"});
}

TEST_F(TaskWorkerTest, IdsCountUpAndCancelRemovesOnlyWhatIsQueued) {
    std::int32_t first = worker_->postDelayed(record("first"), 0);
    std::int32_t second = worker_->postDelayed(record("second"), 1000);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    test::settle(*worker_);
    ASSERT_EQ(ran(), std::vector<std::string>{"first"});

    // cancel works on the caller's variable: failure leaves the id as it was, success sets it to
    // 0.
    EXPECT_FALSE(worker_->cancel(first));  // already ran
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(worker_->cancel(second));
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(worker_->cancel(second));  // id 0
    // Goes past the 1000 at which the cancelled task was due.
    test::runFor(clock_, *worker_, 2000, 1000);
    EXPECT_EQ(ran(), std::vector<std::string>{"first"});
}

TEST_F(TaskWorkerTest, RepeatingTaskKeepsItsIdUntilCancelled) {
    std::vector<std::int64_t> runs;
    std::vector<bool> repeated;
    std::int32_t id = worker_->postDelayed(
        [&] {
            runs.push_back(clock_.now());
            repeated.push_back(worker_->repeatCurrent(100000));
        },
        100000);
    // The clock has not moved since the post, so the runs fall 100000, 200000 and 300000 after
    // this value.
    const std::int64_t start = clock_.now();
    test::runFor(clock_, *worker_, 300000, 10000);
    ASSERT_EQ(runs, (std::vector<std::int64_t>{start + 100000, start + 200000, start + 300000}));
    EXPECT_EQ(repeated, std::vector<bool>(3, true));

    EXPECT_TRUE(worker_->cancel(id));
    // Uncancelled, the task would run three more times in this span.
    test::runFor(clock_, *worker_, 300000, 10000);
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(TaskWorkerTest, TaskPostedWithoutDelayCannotRepeat) {
    std::promise<bool> repeated;
    worker_->post([&] { repeated.set_value(worker_->repeatCurrent(1000)); });
    // get() blocks until the task has set the value, which keeps the promise captured by reference
    // alive long enough.
    EXPECT_FALSE(repeated.get_future().get());
}

TEST(TaskWorker, TaskHoldingTheLastReferenceEndsTheWorkerWithoutJoiningItself) {
    std::promise<void> destroyed;
    {
        auto worker = TaskWorker::create("test worker");
        struct Owner {
            std::shared_ptr<TaskWorker> worker;
            std::promise<void>* destroyed = nullptr;
            ~Owner() {
                // Dropped before the signal, so the future becomes ready only after the worker's
                // destructor has returned.
                worker.reset();
                destroyed->set_value();
            }
        };
        auto owner = std::make_shared<Owner>();
        owner->worker = worker;
        owner->destroyed = &destroyed;
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        worker->post([owner, started]() mutable {
            started.wait();
            owner.reset();  // the last reference: the worker is destroyed on its own thread
        });
        worker.reset();
        owner.reset();
        // Opened only after both local references are gone, which leaves the task's owner holding
        // the last one.
        go.set_value();
    }
    EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(TaskWorker, DestructionDropsQueuedTasks) {
    auto flag = std::make_shared<int>(0);
    {
        auto worker = TaskWorker::create("test worker");
        worker->postDelayed([flag] { *flag = 1; }, 60000000);
    }
    // A count of 1 shows that the queued lambda was destroyed along with its copy of the pointer,
    // not merely left unrun.
    EXPECT_EQ(flag.use_count(), 1);
    EXPECT_EQ(*flag, 0);
}

}  // namespace
}  // namespace tlv::media::video
