#pragma once

#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/ThreadName.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tlv::media::video {

// One thread that hands queued pooled objects, oldest first, to a handler and then back to
// their pool, so that the thread that queues them never waits for the handling.
//
// Locks: controlMutex_ (start, stop, pause, resume never overlap) is taken before mutex_
// (queue and flags); the pool's own mutex is taken last. The handler runs with neither held.
template <typename T>
class WorkerThread {
public:
    using Handler = std::function<void(T&)>;

    // The thread is named `name` after its job.
    WorkerThread(std::string name, Handler handler, std::shared_ptr<ObjectPool<T>> pool)
        : name_(std::move(name)), handler_(std::move(handler)), pool_(std::move(pool)) {}
    ~WorkerThread() { stop(); }

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start() {
        std::lock_guard<std::mutex> control(controlMutex_);
        if (thread_.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = false;
            running_ = true;
        }
        thread_ = std::thread([this] { run(); });
    }

    // Waits for the item being handled; queued items go back to the pool.
    void stop() {
        std::lock_guard<std::mutex> control(controlMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            stopping_ = true;
        }
        wake_.notify_all();
        pausedChanged_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        flush();
    }

    // False when the worker is not running or already holds `limit` items; the caller keeps
    // the item then.
    bool push(std::size_t limit, std::shared_ptr<T> item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_ || queue_.size() >= limit) {
                return false;
            }
            queue_.push_back(std::move(item));
        }
        wake_.notify_one();
        return true;
    }

    // Queued items go back to the pool.
    void flush() {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseQueue();
    }

    // Returns once the thread waits between two items and will take no more until resume.
    void pause() {
        std::lock_guard<std::mutex> control(controlMutex_);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!running_) {
            return;
        }
        paused_ = false;
        pauseRequested_ = true;
        wake_.notify_one();
        pausedChanged_.wait(lock, [this] { return paused_ || stopping_; });
    }

    // Items queued while paused (or left waiting when the pause began) are dropped.
    void resume() {
        std::lock_guard<std::mutex> control(controlMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) {
                return;
            }
            pauseRequested_ = false;
            paused_ = false;
            releaseQueue();
        }
        wake_.notify_one();
    }

private:
    void run() {
        utils::nameCurrentThread(name_);
        TLV_LOG_DEBUG("WorkerThread run loop started");
        for (;;) {
            std::shared_ptr<T> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                for (;;) {
                    if (stopping_) {
                        return;
                    }
                    if (pauseRequested_) {
                        if (!paused_) {
                            paused_ = true;
                            pausedChanged_.notify_all();
                        }
                    } else if (!queue_.empty()) {
                        break;
                    }
                    wake_.wait(lock);
                }
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            handler_(*item);
            if (pool_) {
                pool_->release(std::move(item));
            }
        }
    }

    // Under mutex_.
    void releaseQueue() {
        if (pool_) {
            pool_->releaseAll(queue_);
        }
        queue_.clear();
    }

    const std::string name_;
    const Handler handler_;
    const std::shared_ptr<ObjectPool<T>> pool_;
    std::mutex controlMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable pausedChanged_;
    bool running_ = false;
    bool stopping_ = false;
    bool pauseRequested_ = false;
    bool paused_ = false;
    std::deque<std::shared_ptr<T>> queue_;
    std::thread thread_;
};

}  // namespace tlv::media::video
