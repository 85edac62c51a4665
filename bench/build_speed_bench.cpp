// Each module's throughput in this build, as an absolute figure to set beside the other builds'
// (tools/compare-builds): `ns_per_sample`, the fastest pass of the run (build_speed.h). The time
// column is the mean pass.
//
//   cmake --build B --target build_speed_bench && B/bin/build_speed_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "build_speed.h"

namespace {

using build_speed::Workload;

void runPasses(benchmark::State& state, Workload::Module module) {
    Workload workload(module);
    const auto block = static_cast<int32_t>(state.range(0));
    double fastest = workload.pass(block);
    for (auto _ : state) {
        const double seconds = workload.pass(block);
        fastest = std::min(fastest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["ns_per_sample"] = Workload::nanosecondsPerSample(fastest);
}

void Partiola(benchmark::State& state) {
    runPasses(state, Workload::Module::Partiola);
}
void Cloister(benchmark::State& state) {
    runPasses(state, Workload::Module::Cloister);
}
BENCHMARK(Partiola)->Arg(1024)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Cloister)->Arg(1024)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
