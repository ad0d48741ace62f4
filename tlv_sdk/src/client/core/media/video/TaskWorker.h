#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tlv::media::video {

// A thread with a time-ordered task queue for the video uplink's objects: tasks run as soon
// as possible, after a delay (with an id to cancel or re-arm them), or urgently ahead of
// everything queued. Any thread may post, cancel or destroy; tasks run one at a time.
class TaskWorker {
public:
    using Task = std::function<void()>;
    using Clock = std::function<std::int64_t()>;  // microseconds

    // Starts the thread, named `name` after the job its tasks do. Without a clock, due times follow the monotonic clock, so a step of
    // the wall clock neither holds a task back nor hurries it, and now() is the wall clock.
    // A test clock serves as both: standing still, it holds delayed tasks back until it moves
    // and something is posted.
    static std::shared_ptr<TaskWorker> create(const std::string& name, Clock clock = {});
    // Test clocks for each: due times and monotonicNow() follow `monotonicClock`.
    static std::shared_ptr<TaskWorker> create(const std::string& name, Clock wallClock, Clock monotonicClock);

    // Stops the thread after the running task and drops what is queued. Run from a task of
    // this worker (the last reference went there), it leaves the thread to end by itself.
    ~TaskWorker();

    // What the destructor does, for owners whose running tasks still use the worker: nothing
    // posted afterwards runs. Later calls do nothing.
    void stop();

    TaskWorker(const TaskWorker&) = delete;
    TaskWorker& operator=(const TaskWorker&) = delete;

    void post(Task task);
    // Returns the id for cancel and repeatCurrent: 1, 2, 3 ... skipping 0 on wrap.
    std::int32_t postDelayed(Task task, std::int64_t delayMicros);
    // Runs after earlier urgent tasks and before everything else, however overdue.
    void postUrgent(Task task);
    // From the running delayed task only: queues it again `delayMicros` from now with its id.
    // False for tasks posted without a delay.
    bool repeatCurrent(std::int64_t delayMicros);
    // Removes the queued task with that id and clears the id; false (id kept) when none is queued.
    bool cancel(std::int32_t& id);

    bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Wall clock, for what owners stamp and compare with capture times.
    std::int64_t now() const { return state_->clock(); }
    // The clock due times follow, for intervals: a step of the wall clock must neither
    // stretch nor shrink them.
    std::int64_t monotonicNow() const { return state_->dueClock(); }

private:
    static constexpr std::int32_t kUrgentPriority = -10;

    struct Entry {
        std::int32_t id = 0;
        Task task;
        std::int64_t due = 0;
        std::int32_t priority = 0;
    };

    // Shared with the thread, so a thread left to end by itself still has what it uses.
    struct State {
        Clock clock;
        Clock dueClock;  // what due times are read from
        std::mutex mutex;
        std::condition_variable condition;
        std::list<Entry> queue;
        Entry current;
        std::uint32_t lastDelayedId = 0;
        bool stopping = false;
    };

    TaskWorker(const std::string& name, Clock clock, Clock dueClock);

    void enqueue(Entry entry);
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tlv::media::video
