/*
 * Runs posted tasks one after another on a single thread that sleeps until the front entry of a
 * sorted list is due. Each kind of post builds an Entry and hands it to enqueue, which picks its
 * place and wakes run. The list, the running entry and the stop flag sit in a State under one
 * mutex, and tasks run with that mutex released, so a task may itself post, cancel or repeat.
 */
#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"

#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tlv::media::video {

std::shared_ptr<TaskWorker> TaskWorker::create(const std::string& name, Clock clock) {
    if (clock) {
        return std::shared_ptr<TaskWorker>(new TaskWorker(name, clock, clock));
    }
    return std::shared_ptr<TaskWorker>(new TaskWorker(name, &utils::getTimeMicros, [] {
        return static_cast<std::int64_t>(utils::getMonotonicMicros());
    }));
}

std::shared_ptr<TaskWorker> TaskWorker::create(const std::string& name, Clock wallClock, Clock monotonicClock) {
    return std::shared_ptr<TaskWorker>(new TaskWorker(name, std::move(wallClock), std::move(monotonicClock)));
}

// The clocks are set before the thread starts, so run can read them without locking. The thread
// holds the State rather than `this`, which may be gone while it still runs.
TaskWorker::TaskWorker(const std::string& name, Clock clock, Clock dueClock) : state_(std::make_shared<State>()) {
    state_->clock = std::move(clock);
    state_->dueClock = std::move(dueClock);
    thread_ = std::thread([state = state_, name] {
        utils::nameCurrentThread(name);
        run(state);
    });
}

TaskWorker::~TaskWorker() { stop(); }

void TaskWorker::stop() {
    std::list<Entry> dropped;
    {
        // Flag and queue change under one lock: a concurrent enqueue either lands in time to be
        // dropped here or sees the flag and does nothing.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
    }
    state_->condition.notify_all();
    // A thread cannot join itself: from one of our tasks the thread ends after it returns.
    if (isCurrentThread()) {
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
    // The dropped tasks release what they hold here, outside the mutex.
}

void TaskWorker::post(Task task) { enqueue(Entry{0, std::move(task), state_->dueClock(), 0}); }

std::int32_t TaskWorker::postDelayed(Task task, std::int64_t delayMicros) {
    std::int32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Counting is unsigned so that it wraps cleanly: 4294967295 + 1 gives 0, which marks tasks
        // without an id, so 1 is taken. The lock ends before enqueue, which takes the same mutex.
        std::uint32_t next = state_->lastDelayedId + 1;
        if (next == 0) {
            next = 1;
        }
        state_->lastDelayedId = next;
        id = static_cast<std::int32_t>(next);
    }
    enqueue(Entry{id, std::move(task), state_->dueClock() + delayMicros, 0});
    return id;
}

void TaskWorker::postUrgent(Task task) { enqueue(Entry{0, std::move(task), state_->dueClock(), kUrgentPriority}); }

bool TaskWorker::repeatCurrent(std::int64_t delayMicros) {
    Entry again;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->current.id == 0) {
            return false;
        }
        // Copied, not moved, since run still clears the current entry afterwards. The delay counts
        // from this call, not from the previous due time.
        again = state_->current;
    }
    again.due = state_->dueClock() + delayMicros;
    enqueue(std::move(again));
    return true;
}

bool TaskWorker::cancel(std::int32_t& id) {
    if (id == 0) {
        return false;
    }
    Task removed;  // released after the mutex
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& queue = state_->queue;
    // A running task has left the queue, so it is found only if it has already queued itself
    // again.
    const auto found = std::find_if(queue.begin(), queue.end(), [id](const Entry& entry) { return entry.id == id; });
    if (found == queue.end()) {
        return false;
    }
    removed = std::move(found->task);
    queue.erase(found);
    id = 0;
    return true;
}

void TaskWorker::enqueue(Entry entry) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        auto& queue = state_->queue;
        auto position = queue.begin();
        if (entry.priority == kUrgentPriority) {
            while (position != queue.end() && position->priority <= kUrgentPriority) {
                ++position;
            }
        } else {
            // Equal due times keep posting order: with 100 and 200 queued, a new 100 goes between
            // them.
            while (position != queue.end() && !(entry.due < position->due || 0 < position->priority)) {
                ++position;
            }
        }
        queue.insert(position, std::move(entry));
    }
    state_->condition.notify_one();
}

void TaskWorker::run(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->stopping) {
        if (state->queue.empty()) {
            state->condition.wait(lock);
            continue;
        }
        // Measured afresh after every wake-up, since an earlier task may now be in front. Due
        // 10500 at clock 8000 waits 2500 µs.
        const std::int64_t wait = state->queue.front().due - state->dueClock();
        if (wait > 0) {
            state->condition.wait_for(lock, std::chrono::microseconds(wait));
            continue;
        }
        state->current = std::move(state->queue.front());
        state->queue.pop_front();
        // A copy runs, so the entry stays whole for repeatCurrent; changes the task makes to its
        // own captured values do not reach the repeat.
        Task task = state->current.task;
        lock.unlock();
        task();
        lock.lock();
        // Released outside the mutex: what a task holds may post to this worker as it goes.
        Entry finished = std::exchange(state->current, Entry{});
        lock.unlock();
        finished = Entry{};
        task = nullptr;
        lock.lock();
    }
}

}  // namespace tlv::media::video
