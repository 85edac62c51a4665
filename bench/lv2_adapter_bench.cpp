// What the LV2 adapter costs: each bundle's plug-in run through lv2_descriptor against the same
// module's process entry called directly, at blocks of 64 and 1024.
//
//   cmake -S . -B B -DCMAKE_BUILD_TYPE=Release && cmake --build B -j2 --target lv2_adapter_bench
//   B/bin/lv2_adapter_bench
//
// Both paths run one copy of the module's code: the bundle's library built once more, exporting
// the module's entries beside lv2_descriptor, so that where the linker happened to place the code
// weighs on neither. They live side by side and take turns: each benchmark iteration runs a round
// of blocks directly, then as many through LV2, each round timed in the thread's processor time.
// The counter adapter_cost is the median over the rounds of LV2's time over the direct time, less
// one (0.05: five per cent more), so that a moment of other work on the machine weighs on one round
// only. Both run the same continuous signal with the same pin values: Partiola a five-partial
// chord, Cloister a noise that never falls silent. The LV2 host keeps its control values the way
// Ardour does (one float per port in one array); the rows marked apart keep each in an allocation
// of its own, which no host we tried does, as the adapter's worst case.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lv2_rig.h"
#include "noise_signal.h"

namespace {

using bench::signal;
using bench::SignalCursor;

constexpr int32_t RoundFrames = 1 << 16;
constexpr int32_t WarmBlocks = 4;

lv2_test::Scenario scenarioOf(const std::string& plugin, int32_t block,
                              lv2_test::ControlLayout layout) {
    lv2_test::Scenario s;
    s.plugin = plugin;
    s.library =
        std::string(MODULES_BENCH_PLUGIN_DIR) + "/" + lv2_test::bundleOf(plugin) + "_lv2_bench.so";
    s.layout = layout;
    s.offer.nominal = block;
    if (plugin == "module") {
        s.initial = {{"pitch", 4.0f}, {"lv1", 4.0f}, {"lv2", 2.0f},
                     {"lv3", 1.5f},   {"lv5", 1.0f}, {"lv8", 0.5f}};
    }
    return s;
}

// The module through its exports, its pins as the adapter sets them, the input read in place.
class DirectPath {
  public:
    DirectPath(const lv2_test::Scenario& scenario, int32_t block) : block(block), cursor(block) {
        std::string error;
        library = host::PluginLibrary::load(scenario.library, error);
        if (library) {
            module = host::ModuleInstance::create(*library, error);
        }
        if (!module) {
            throw std::runtime_error(error);
        }
        const auto& pins = module->describePins();
        buffers.resize(pins.size());
        for (const auto& port : lv2::planPorts(pins, false)) {
            if (port.kind == lv2::PortKind::Choice) {
                module->writeEnum(port.pin, static_cast<int16_t>(port.defaultValue));
            } else if (port.kind == lv2::PortKind::Audio && !port.output) {
                input = port.pin;
            } else {
                const auto set = scenario.initial.find(port.symbol);
                const double volts =
                    set != scenario.initial.end() ? set->second : port.defaultValue;
                buffers[port.pin].assign(block,
                                         port.output ? 0.0f : static_cast<float>(volts / 10.0));
                module->connect(port.pin, buffers[port.pin].data());
            }
        }
        module->setSampleRate(scenario.sampleRate);
        module->setBlockSize(block);
        module->open();
    }
    void runBlock() {
        const int32_t offset = cursor.next();
        if (input >= 0) {
            module->connect(input, const_cast<float*>(signal().data()) + offset);
        }
        module->process(0, block);
    }

  private:
    int32_t block;
    SignalCursor cursor;
    std::unique_ptr<host::PluginLibrary> library;
    std::unique_ptr<host::ModuleInstance> module;
    std::vector<std::vector<float>> buffers;
    int32_t input = -1;
};

// The bundle's plug-in through lv2_descriptor, as an LV2 host runs it.
class Lv2Path {
  public:
    Lv2Path(const lv2_test::Scenario& scenario, int32_t block)
        : block(block), cursor(block), instance(scenario, static_cast<uint32_t>(block)) {
        for (const auto& [symbol, value] : scenario.initial) {
            instance.set(symbol, value);
        }
        if (scenario.plugin == "combverb") {
            input = static_cast<int64_t>(instance.port("input"));
        }
        instance.activate();
    }
    void runBlock() {
        const int32_t offset = cursor.next();
        if (input >= 0) {
            instance.connect(static_cast<std::size_t>(input),
                             const_cast<float*>(signal().data()) + offset);
        }
        instance.run(static_cast<uint32_t>(block));
    }

  private:
    int32_t block;
    SignalCursor cursor;
    lv2_test::Lv2Instance instance;
    int64_t input = -1;
};

double threadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// A round: a few blocks to bring the path's state back into the caches, then `blocks` timed.
template <class Path>
double timeRound(Path& path, int32_t blocks) {
    for (int32_t b = 0; b < WarmBlocks; ++b) {
        path.runBlock();
    }
    const double begin = threadSeconds();
    for (int32_t b = 0; b < blocks; ++b) {
        path.runBlock();
    }
    return threadSeconds() - begin;
}

void adapterCost(benchmark::State& state, const std::string& plugin,
                 lv2_test::ControlLayout layout) {
    const auto block = static_cast<int32_t>(state.range(0));
    const auto scenario = scenarioOf(plugin, block, layout);
    DirectPath direct(scenario, block);
    Lv2Path lv2(scenario, block);
    const int32_t blocks = std::max(1, RoundFrames / block);
    std::vector<double> ratios;
    double directSeconds = 0.0;
    double lv2Seconds = 0.0;
    for (auto _ : state) {
        const double d = timeRound(direct, blocks);
        const double l = timeRound(lv2, blocks);
        directSeconds += d;
        lv2Seconds += l;
        ratios.push_back(l / d);
    }
    std::sort(ratios.begin(), ratios.end());
    const double rounds = static_cast<double>(ratios.size());
    state.counters["adapter_cost"] = ratios[ratios.size() / 2] - 1.0;
    state.counters["direct_ns_per_block"] = 1e9 * directSeconds / (rounds * blocks);
    state.counters["lv2_ns_per_block"] = 1e9 * lv2Seconds / (rounds * blocks);
}

void partiola(benchmark::State& state) {
    adapterCost(state, "module", lv2_test::ControlLayout::ByPort);
}
void partiolaApart(benchmark::State& state) {
    adapterCost(state, "module", lv2_test::ControlLayout::Apart);
}
void cloister(benchmark::State& state) {
    adapterCost(state, "combverb", lv2_test::ControlLayout::ByPort);
}

BENCHMARK(partiola)->Arg(64)->Arg(1024);
BENCHMARK(partiolaApart)->Arg(64);
BENCHMARK(cloister)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
