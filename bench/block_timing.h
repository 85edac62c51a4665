// How the benchmarks time a process function: blocks of state.range(0) samples run one after the
// other over the shared signal (bench::SignalCursor), counted in processor time so that other work
// on the machine stays out of the figures.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include "noise_signal.h"

// Samples per second of processor time; also reported as the counter samples_per_second.
template <class Process>
double timeBlocks(benchmark::State& state, Process&& process) {
    const auto block = static_cast<int32_t>(state.range(0));
    bench::SignalCursor cursor(block);
    const std::clock_t begin = std::clock();
    for (auto _ : state) {
        process(cursor.next(), block);
    }
    const double seconds = static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    const double samples = static_cast<double>(state.iterations()) * block;
    state.counters["samples_per_second"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    return samples / seconds;
}
