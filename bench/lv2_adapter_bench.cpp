// What the LV2 adapter costs: each bundle's plug-in run through lv2_descriptor against the same
// module's process entry called directly, in the same run, at blocks of 1024 and 64.
//
//   cmake -S . -B B -DCMAKE_BUILD_TYPE=Release && cmake --build B -j2 --target lv2_adapter_bench
//   B/bin/lv2_adapter_bench
//
// Both run the same continuous signal with the same pin values: Partiola a five-partial chord,
// Cloister a noise that never falls silent. The counter adapter_cost on the LV2 rows is the time
// per sample through the adapter over the direct call's, less one (0.05: five per cent more).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "block_timing.h"
#include "lv2_rig.h"
#include "noise_signal.h"

namespace {

constexpr int32_t SignalFrames = 1 << 16;

const std::vector<float>& signal() {
    static const std::vector<float> samples = noiseSignal(SignalFrames);
    return samples;
}

lv2_test::Scenario scenarioOf(const std::string& plugin, int32_t block) {
    lv2_test::Scenario s;
    s.plugin = plugin;
    s.offer.nominal = block;
    if (plugin == "module") {
        s.initial = {{"pitch", 4.0f}, {"lv1", 4.0f}, {"lv2", 2.0f},
                     {"lv3", 1.5f},   {"lv5", 1.0f}, {"lv8", 0.5f}};
    }
    return s;
}

std::map<std::pair<std::string, int64_t>, double> directRates;

// The module through its exports, its pins as the adapter sets them, the input read in place.
void direct(benchmark::State& state, const std::string& plugin) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto module = host::ModuleInstance::create(plugin_test::loadedPlugin(plugin), error);
    if (!module) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto& pins = module->describePins();
    const auto scenario = scenarioOf(plugin, block);
    const auto plan = lv2::planPorts(pins, false);
    std::vector<std::vector<float>> buffers(pins.size());
    int32_t input = -1;
    int32_t output = -1;
    for (const auto& port : plan) {
        if (port.kind == lv2::PortKind::Choice) {
            module->writeEnum(port.pin, static_cast<int16_t>(port.defaultValue));
            continue;
        }
        if (port.kind == lv2::PortKind::Audio && !port.output) {
            input = port.pin;
            continue;
        }
        const auto set = scenario.initial.find(port.symbol);
        const double volts = set != scenario.initial.end() ? set->second : port.defaultValue;
        buffers[port.pin].assign(block, port.output ? 0.0f : static_cast<float>(volts / 10.0));
        module->connect(port.pin, buffers[port.pin].data());
        output = port.output ? port.pin : output;
    }
    module->setSampleRate(scenario.sampleRate);
    module->setBlockSize(block);
    module->open();
    const float* in = signal().data();
    float* out = buffers[output].data();
    directRates[{plugin, block}] =
        timeBlocks(state, SignalFrames, [&](int32_t offset, int32_t frames) {
            if (input >= 0) {
                module->connect(input, const_cast<float*>(in) + offset);
            }
            module->process(0, frames);
            benchmark::DoNotOptimize(out);
        });
}

// The bundle's plug-in through lv2_descriptor, as an LV2 host runs it.
void throughLv2(benchmark::State& state, const std::string& plugin) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    const auto scenario = scenarioOf(plugin, block);
    lv2_test::Lv2Instance instance(scenario, static_cast<uint32_t>(block));
    for (const auto& [symbol, value] : scenario.initial) {
        instance.set(symbol, value);
    }
    const bool hasInput = plugin == "combverb";
    const std::size_t input = hasInput ? instance.port("input") : 0;
    float* out = instance.buffer(instance.port("output"));
    instance.activate();
    const float* in = signal().data();
    const double rate = timeBlocks(state, SignalFrames, [&](int32_t offset, int32_t frames) {
        if (hasInput) {
            instance.connect(input, const_cast<float*>(in) + offset);
        }
        instance.run(static_cast<uint32_t>(frames));
        benchmark::DoNotOptimize(out);
    });
    const auto found = directRates.find({plugin, block});
    if (found != directRates.end()) {
        state.counters["adapter_cost"] = found->second / rate - 1.0;
    }
}

void partiolaDirect(benchmark::State& state) {
    direct(state, "module");
}
void partiolaLv2(benchmark::State& state) {
    throughLv2(state, "module");
}
void cloisterDirect(benchmark::State& state) {
    direct(state, "combverb");
}
void cloisterLv2(benchmark::State& state) {
    throughLv2(state, "combverb");
}

// Each direct row runs right before its LV2 row, so that the ratio compares one moment.
BENCHMARK(partiolaDirect)->Arg(1024);
BENCHMARK(partiolaLv2)->Arg(1024);
BENCHMARK(partiolaDirect)->Arg(64);
BENCHMARK(partiolaLv2)->Arg(64);
BENCHMARK(cloisterDirect)->Arg(1024);
BENCHMARK(cloisterLv2)->Arg(1024);
BENCHMARK(cloisterDirect)->Arg(64);
BENCHMARK(cloisterLv2)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
