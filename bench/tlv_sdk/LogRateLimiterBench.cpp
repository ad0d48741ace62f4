// What a refused packet costs the log: a record held back by its call site's limiter beside
// the same record written to the log file, as every refused packet was before. Interleaved in
// small batches, the one that goes first alternating, so both meet the same machine state.
// The log goes to a throw-away data directory.
#include "tlv_sdk/src/common/Log.h"

#include "bench/common/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 8;

void heldBackRecords(int packet) {
    for (int i = 0; i < kBatch; ++i) {
        TLV_LOG_WARN_LIMITED("I extension not found in packet " << packet + i);
    }
}

void writtenRecords(int packet) {
    for (int i = 0; i < kBatch; ++i) {
        TLV_LOG_WARN("I extension not found in packet " << packet + i);
    }
}

void RefusedPacketRecord(benchmark::State& state) {
    heldBackRecords(0);  // past the site's first few
    Clock::duration heldBack{}, written{};
    int packet = 0;
    bool heldBackFirst = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        heldBackFirst ? heldBackRecords(packet) : writtenRecords(packet);
        const auto middle = Clock::now();
        heldBackFirst ? writtenRecords(packet) : heldBackRecords(packet);
        const auto end = Clock::now();
        heldBack += heldBackFirst ? middle - start : end - middle;
        written += heldBackFirst ? end - middle : middle - start;
        heldBackFirst = !heldBackFirst;
        packet += kBatch;
    }
    const double records = static_cast<double>(state.iterations()) * kBatch;
    state.counters["held_back_ns"] = std::chrono::duration<double, std::nano>(heldBack).count() / records;
    state.counters["written_ns"] = std::chrono::duration<double, std::nano>(written).count() / records;
    state.counters["load_1min"] = bench::oneMinuteLoadAverage();
}
BENCHMARK(RefusedPacketRecord)->Iterations(4000)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/tlv_log_bench.XXXXXX";
    const std::filesystem::path dataHome = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dataHome, ignored);
    return 0;
}
