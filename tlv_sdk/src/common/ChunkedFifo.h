#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace tlv::utils {

// A first-in first-out sequence stored in chunks of fixed capacity. Appending never moves
// what is already stored, a whole sequence changes hands in constant time, and emptied
// chunks are kept for reuse up to a bound, so a long-lived queue stops allocating once it
// has seen its usual bursts. A chunk is given up as soon as its last element is popped: a
// queue that is never quite empty holds only the chunks its elements are in. Not thread-safe.
template <class T, std::size_t ChunkCapacity = 256>
class ChunkedFifo {
public:
    // At most `maxSpareChunks` emptied chunks are kept for reuse.
    explicit ChunkedFifo(std::size_t maxSpareChunks = 0) : maxSpareChunks_(maxSpareChunks) {}

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& front() { return chunks_.front()[frontIndex_]; }
    const T& front() const { return chunks_.front()[frontIndex_]; }

    template <class... Args>
    void emplace_back(Args&&... args) {
        if (chunks_.empty() || chunks_.back().size() == ChunkCapacity)
            chunks_.push_back(freshChunk());
        chunks_.back().emplace_back(std::forward<Args>(args)...);
        ++size_;
    }

    // Removes the front element; its moved-from or spent object stays until the chunk is
    // recycled, so the caller may move it out first.
    void pop_front() {
        --size_;
        if (++frontIndex_ < chunks_.front().size())
            return;
        if (size_ == 0) {
            recycleAll();
            return;
        }
        // Full and spent: later elements are in later chunks.
        frontIndex_ = 0;
        recycle(chunks_.front());
        chunks_.pop_front();
    }

    // Moves every element to `into`, which must be empty; takes `into`'s spare chunks.
    void moveAllTo(ChunkedFifo& into) {
        into.recycleAll();
        std::swap(chunks_, into.chunks_);
        std::swap(frontIndex_, into.frontIndex_);
        std::swap(size_, into.size_);
        takeSparesFrom(into);
    }

    // Moves the leading elements for which `leads` holds to the back of `into`.
    template <class Leads>
    void moveLeadingTo(ChunkedFifo& into, Leads leads) {
        while (!empty() && leads(front())) {
            into.emplace_back(std::move(front()));
            pop_front();
        }
    }

    // Keeps the elements for which `keep` holds, in order, and hands the others to `drop`.
    template <class Keep, class Drop>
    void keepOnly(Keep keep, Drop drop) {
        ChunkedFifo kept;
        for (; !empty(); pop_front()) {
            if (keep(front()))
                kept.emplace_back(std::move(front()));
            else
                drop(std::move(front()));
        }
        kept.spare_ = std::move(spare_);
        kept.maxSpareChunks_ = maxSpareChunks_;
        *this = std::move(kept);
    }

    // Gives this sequence's spare chunks to `other`, within other's bound.
    void takeSparesFrom(ChunkedFifo& other) {
        while (!other.spare_.empty() && spare_.size() < maxSpareChunks_) {
            spare_.push_back(std::move(other.spare_.back()));
            other.spare_.pop_back();
        }
    }

private:
    using Chunk = std::vector<T>;

    Chunk freshChunk() {
        if (spare_.empty()) {
            Chunk chunk;
            chunk.reserve(ChunkCapacity);
            return chunk;
        }
        Chunk chunk = std::move(spare_.back());
        spare_.pop_back();
        return chunk;
    }

    void recycle(Chunk& chunk) {
        chunk.clear();
        if (spare_.size() < maxSpareChunks_)
            spare_.push_back(std::move(chunk));
    }

    void recycleAll() {
        for (Chunk& chunk : chunks_)
            recycle(chunk);
        chunks_.clear();
        frontIndex_ = 0;
    }

    std::deque<Chunk> chunks_;
    std::size_t frontIndex_ = 0;
    std::size_t size_ = 0;
    std::vector<Chunk> spare_;
    std::size_t maxSpareChunks_;
};

}  // namespace tlv::utils
