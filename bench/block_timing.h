// How the benchmarks time a process function: blocks of state.range(0) samples run one after the
// other over a signal of `signalFrames`, starting again at its beginning when a block would pass
// its end, counted in processor time so that other work on the machine stays out of the figures.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

// Samples per second of processor time; also reported as the counter samples_per_second.
template <class Process>
double timeBlocks(benchmark::State& state, int32_t signalFrames, Process&& process) {
    const auto block = static_cast<int32_t>(state.range(0));
    int32_t offset = 0;
    const std::clock_t begin = std::clock();
    for (auto _ : state) {
        process(offset, block);
        offset += block;
        if (offset + block > signalFrames) {
            offset = 0;
        }
    }
    const double seconds = static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    const double samples = static_cast<double>(state.iterations()) * block;
    state.counters["samples_per_second"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    return samples / seconds;
}
