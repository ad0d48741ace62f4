// Post -> run latency and throughput of a TaskProcessor beside a minimal worker (a mutex,
// a condition variable and a deque). Every iteration runs one round on each, in turns, so
// both see the same machine state; the counters give each one's figures and their ratio.
#include "bench/tlv_sdk/ReferenceWorker.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tlv::bench::ReferenceWorker;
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

// Runs `body(producer index)` on `producers` threads at once and waits for all of them.
template <class Body>
void runProducers(int producers, const Body& body) {
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
        threads.emplace_back(body, producer);
    for (std::thread& thread : threads)
        thread.join();
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names a worker type for the rounds below, which are generic lambdas.
template <class Worker>
struct Kind {
    using type = Worker;
};

template <class Worker>
constexpr bool isOurs = std::is_same_v<Worker, TaskProcessor>;

// One worker of each kind, living through all rounds of a benchmark run like a long-lived
// processor; each repetition of the run starts new ones.
class Workers {
public:
    template <class Worker>
    Worker& get() const {
        if constexpr (isOurs<Worker>)
            return *ours_;
        else
            return *reference_;
    }

private:
    const std::unique_ptr<TaskProcessor> ours_ = std::make_unique<TaskProcessor>("bench worker");
    const std::unique_ptr<ReferenceWorker> reference_ = std::make_unique<ReferenceWorker>();
};

// Runs `round` once for each kind of worker, starting with the other one each time.
template <class Round>
void inTurns(benchmark::State& state, const Round& round) {
    if (state.iterations() % 2 == 0) {
        round(Kind<TaskProcessor>{});
        round(Kind<ReferenceWorker>{});
    } else {
        round(Kind<ReferenceWorker>{});
        round(Kind<TaskProcessor>{});
    }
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

// Post -> run latencies of every post, gathered from all producers.
class LatencySamples {
public:
    void add(const std::vector<double>& samples) {
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }
    double percentile(double fraction) {
        const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples_.size() - 1));
        std::nth_element(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(rank), samples_.end());
        return samples_[rank];
    }

private:
    std::mutex mutex_;
    std::vector<double> samples_;
};

// state.range(0) producers each post one handler at a time, 50 per round.
void PostToRunLatency(benchmark::State& state) {
    constexpr int kPostsPerRound = 50;
    const int producers = static_cast<int>(state.range(0));
    const Workers workers;
    LatencySamples oursSamples;
    LatencySamples referenceSamples;
    auto round = [&](auto kind) {
        using Worker = typename decltype(kind)::type;
        Worker& worker = workers.get<Worker>();
        LatencySamples& samples = isOurs<Worker> ? oursSamples : referenceSamples;
        runProducers(producers, [&](int) {
            std::vector<double> own;
            for (int post = 0; post < kPostsPerRound; ++post)
                own.push_back(postToRunMicros(worker));
            samples.add(own);
        });
    };
    for (auto _ : state)
        inTurns(state, round);

    const double oursP50 = oursSamples.percentile(0.50);
    const double referenceP50 = referenceSamples.percentile(0.50);
    state.counters["ours_p50_us"] = oursP50;
    state.counters["ours_p99_us"] = oursSamples.percentile(0.99);
    state.counters["ref_p50_us"] = referenceP50;
    state.counters["ref_p99_us"] = referenceSamples.percentile(0.99);
    state.counters["p50_ours/ref"] = oursP50 / referenceP50;
}
BENCHMARK(PostToRunLatency)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// state.range(0) producers post a burst of state.range(1) handlers between them as fast as
// they can; the larger bursts go far beyond the queue's reserved room.
void Throughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const long postsPerProducer = static_cast<long>(state.range(1)) / producers;
    const Workers workers;
    double oursSeconds = 0;
    double referenceSeconds = 0;
    std::vector<double> ratios;  // of each pair of rounds
    auto round = [&](auto kind) {
        using Worker = typename decltype(kind)::type;
        Worker& worker = workers.get<Worker>();
        const Clock::time_point start = Clock::now();
        Countdown countdown(producers * postsPerProducer);
        runProducers(producers, [&](int) {
            for (long post = 0; post < postsPerProducer; ++post)
                worker.post([&countdown] { countdown.done(); });
        });
        countdown.wait();
        (isOurs<Worker> ? oursSeconds : referenceSeconds) += secondsSince(start);
    };
    for (auto _ : state) {
        const double oursBefore = oursSeconds;
        const double referenceBefore = referenceSeconds;
        inTurns(state, round);
        ratios.push_back((referenceSeconds - referenceBefore) / (oursSeconds - oursBefore));
    }

    const double posts = static_cast<double>(state.iterations() * producers * postsPerProducer);
    state.counters["ours_per_s"] = posts / oursSeconds;
    state.counters["ref_per_s"] = posts / referenceSeconds;
    state.counters["ours/ref"] = referenceSeconds / oursSeconds;
    // A round descheduled on a busy machine weighs on the sums above; the median pair does not.
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
}
// Long enough for a dozen pairs of the largest bursts.
BENCHMARK(Throughput)
    ->ArgNames({"producers", "burst"})
    ->ArgsProduct({{1, 2, 3, 4}, {1000, 10000, 200000}})
    ->MinTime(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
