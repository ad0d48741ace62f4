/*
 * Serves one thread with a queue of tasks and a periodic callback. Callers change the queue and
 * the flags under the mutex, then wake the loop, which empties the queue, then checks for
 * stopping, then for a due tick. Tasks and ticks run with the mutex released, so they may post
 * more work themselves.
 */
#include "tlv_sdk/voice/core/EngineThread.h"

#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/voice/core/AudioThreadPriority.h"
#include "tlv_sdk/voice/core/Trace.h"

#include <future>

namespace tlv::voice {

// thread_ is declared last, so the other members are ready before run() touches them.
EngineThread::EngineThread(Task tick, std::chrono::milliseconds interval)
    : tick_(std::move(tick)), interval_(interval), thread_([this] { run(); }) {}

EngineThread::~EngineThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void EngineThread::post(Task task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void EngineThread::runInOrder(const Task& task) {
    // Waiting here on the engine thread would block the very loop that has to run the task.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    post([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void EngineThread::setTicking(bool ticking) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A repeated call must not push the pending tick further away.
        if (ticking == ticking_) {
            return;
        }
        ticking_ = ticking;
        nextTick_ = std::chrono::steady_clock::now() + interval_;
    }
    wake_.notify_one();
}

void EngineThread::run() {
    utils::nameCurrentThread("voice engine");
    // It processes the captured sound: a busy machine must not hold it back. Each task and tick
    // is bounded work between waits.
    trace::print(kTraceStateInfo, std::string("voice engine thread: ") + describe(raiseAudioThreadPriority()));
    std::unique_lock<std::mutex> guard(lock_);
    nextTick_ = std::chrono::steady_clock::now() + interval_;
    for (;;) {
        const auto woken = [this] { return stopping_ || !tasks_.empty(); };
        if (ticking_) {
            wake_.wait_until(guard, nextTick_, woken);
        } else {
            wake_.wait(guard, [&] { return woken() || ticking_; });
        }
        // Tasks posted while others run are taken in this pass too, all before stopping_ is looked
        // at.
        while (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
        if (stopping_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // ticking_ may have changed during the wait or in a task, so it is read again.
        if (ticking_ && now >= nextTick_) {
            // A late tick is not repeated to catch up: playout is a clock, not a backlog.
            nextTick_ = now + interval_;
            guard.unlock();
            tick_();
            guard.lock();
        }
    }
}

}  // namespace tlv::voice
