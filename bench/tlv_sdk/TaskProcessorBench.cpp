// Post -> run latency and throughput of a TaskProcessor, to compare changes to its queue.
#include "tlv_sdk/src/common/TaskProcessor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tlv::utils::TaskProcessor;

// Counts handlers run; the benchmark thread waits until a target is reached.
class Countdown {
public:
    explicit Countdown(long target) : remaining_(target) {}
    void done() {
        if (--remaining_ > 0)
            return;
        // The waiter learns of the end only under the lock, so it cannot destroy this
        // object while the last handler is still inside done().
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return finished_; });
    }

private:
    std::atomic<long> remaining_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
};

// One handler at a time: the time from post until it has run on the worker.
void BM_PostToRunLatency(benchmark::State& state) {
    TaskProcessor processor("bench latency");
    for (auto _ : state) {
        Countdown countdown(1);
        processor.post([&countdown] { countdown.done(); });
        countdown.wait();
    }
}
BENCHMARK(BM_PostToRunLatency)->UseRealTime();

// state.range(0) producers each post state.range(1) handlers as fast as they can.
void BM_Throughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const long postsPerProducer = state.range(1);
    TaskProcessor processor("bench throughput");
    for (auto _ : state) {
        Countdown countdown(producers * postsPerProducer);
        std::vector<std::thread> threads;
        for (int producer = 0; producer < producers; ++producer) {
            threads.emplace_back([&] {
                for (long post = 0; post < postsPerProducer; ++post)
                    processor.post([&countdown] { countdown.done(); });
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        countdown.wait();
    }
    state.SetItemsProcessed(state.iterations() * producers * postsPerProducer);
}
BENCHMARK(BM_Throughput)
    ->ArgNames({"producers", "posts"})
    ->Args({1, 10000})
    ->Args({2, 5000})
    ->Args({4, 2500})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
