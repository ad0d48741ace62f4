// Post -> run latency and throughput of a TaskProcessor beside a minimal worker (a mutex,
// a condition variable and a deque), measured in the same run. Each case runs for ours and
// for the reference one after the other, so both see the same machine state.
#include "ReferenceWorker.h"
#include "common/TaskProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tlv::bench::ReferenceWorker;
using tlv::utils::TaskProcessor;

std::unique_ptr<TaskProcessor> makeWorker(TaskProcessor*) { return std::make_unique<TaskProcessor>("bench worker"); }
std::unique_ptr<ReferenceWorker> makeWorker(ReferenceWorker*) { return std::make_unique<ReferenceWorker>(); }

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

// Runs `body(producer index)` on `producers` threads at once and waits for all of them.
template <class Body>
void runProducers(int producers, const Body& body) {
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
        threads.emplace_back(body, producer);
    for (std::thread& thread : threads)
        thread.join();
}

// Microseconds from the post until the handler starts; the poster then waits for it to end,
// so a lone producer always finds the worker idle.
template <class Worker>
double postToRunMicros(Worker& worker) {
    Countdown ran(1);
    Clock::time_point startedAt;
    const Clock::time_point postedAt = Clock::now();
    worker.post([&] {
        startedAt = Clock::now();
        ran.done();
    });
    ran.wait();
    return std::chrono::duration<double, std::micro>(startedAt - postedAt).count();
}

double percentile(std::vector<double>& samples, double fraction) {
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
    return samples[rank];
}

// state.range(0) producers each post one handler at a time; p50_us and p99_us are the
// post -> run latencies over every post of the run.
template <class Worker>
void PostToRunLatency(benchmark::State& state) {
    constexpr int kPostsPerRound = 100;
    const int producers = static_cast<int>(state.range(0));
    const auto worker = makeWorker(static_cast<Worker*>(nullptr));
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(producers));
    for (auto _ : state) {
        runProducers(producers, [&](int producer) {
            for (int post = 0; post < kPostsPerRound; ++post)
                samples[static_cast<std::size_t>(producer)].push_back(postToRunMicros(*worker));
        });
    }
    std::vector<double> all;
    for (const std::vector<double>& ofProducer : samples)
        all.insert(all.end(), ofProducer.begin(), ofProducer.end());
    state.counters["p50_us"] = percentile(all, 0.50);
    state.counters["p99_us"] = percentile(all, 0.99);
    state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
}

// state.range(0) producers post 10000 handlers between them as fast as they can.
template <class Worker>
void Throughput(benchmark::State& state) {
    constexpr long kPostsPerRound = 10000;
    const int producers = static_cast<int>(state.range(0));
    const long postsPerProducer = kPostsPerRound / producers;
    const auto worker = makeWorker(static_cast<Worker*>(nullptr));
    for (auto _ : state) {
        Countdown countdown(producers * postsPerProducer);
        runProducers(producers, [&](int) {
            for (long post = 0; post < postsPerProducer; ++post)
                worker->post([&countdown] { countdown.done(); });
        });
        countdown.wait();
    }
    state.SetItemsProcessed(state.iterations() * producers * postsPerProducer);
}

void registerPair(const std::string& name, void (*ours)(benchmark::State&), void (*reference)(benchmark::State&),
                  int producers, benchmark::TimeUnit unit) {
    const std::string suffix = "/producers:" + std::to_string(producers);
    benchmark::RegisterBenchmark((name + "/TaskProcessor" + suffix).c_str(), ours)
        ->Arg(producers)->UseRealTime()->Unit(unit);
    benchmark::RegisterBenchmark((name + "/Reference" + suffix).c_str(), reference)
        ->Arg(producers)->UseRealTime()->Unit(unit);
}

}  // namespace

int main(int argc, char** argv) {
    for (int producers : {1, 4})
        registerPair("PostToRunLatency", PostToRunLatency<TaskProcessor>, PostToRunLatency<ReferenceWorker>,
                     producers, benchmark::kMicrosecond);
    for (int producers : {1, 2, 3, 4})
        registerPair("Throughput", Throughput<TaskProcessor>, Throughput<ReferenceWorker>, producers,
                     benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
