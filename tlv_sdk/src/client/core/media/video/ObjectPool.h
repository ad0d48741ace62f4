#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace tlv::media::video {

// Recycles idle objects (packets, frames, partitions) so steady traffic needs no allocation
// per object. Objects come out as they went in: callers reset them. Shared by every
// component that draws from it; every operation holds the pool's mutex.
template <typename T>
class ObjectPool {
public:
    // Idle objects kept at most; a burst leaves no more than this behind.
    static constexpr std::size_t kMaxIdle = 500;

    std::shared_ptr<T> acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.empty()) {
            return std::make_shared<T>();
        }
        std::shared_ptr<T> item = std::move(idle_.front());
        idle_.pop_front();
        return item;
    }

    // An empty pointer is ignored; beyond kMaxIdle the item is dropped.
    void release(std::shared_ptr<T> item) {
        std::lock_guard<std::mutex> lock(mutex_);
        keep(std::move(item));
    }

    // Releases every entry in order; clearing the queue is the caller's part.
    template <typename Queue>
    void releaseAll(const Queue& items) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::shared_ptr<T>& item : items) {
            keep(item);
        }
    }

    std::size_t idleCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return idle_.size();
    }

private:
    void keep(std::shared_ptr<T> item) {
        if (item && idle_.size() < kMaxIdle) {
            idle_.push_back(std::move(item));
        }
    }

    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<T>> idle_;
};

}  // namespace tlv::media::video
