// Throughput of the Partiola oscillator's synthesis, loaded from its plug-in, against its own plain
// rule (the same sources built without vector paths, module_plain) and against a direct additive
// oscillator that takes one std::sin per partial and sample, measured side by side.
//
//   cmake --build B-osc --target oscillator_bench && B-osc/bin/oscillator_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_instance.h"
#include "noise_signal.h"
#include "plugin_rig.h"

namespace {

constexpr int32_t Partials = 16;
constexpr int32_t PinPitch = 0;
constexpr int32_t PinOutput = 1;
constexpr int32_t PinLevel1 = 2;
constexpr int32_t PinHarmonics = 36;
constexpr int32_t PinTableSize = 38;
constexpr float SampleRate = 44100.0f;
constexpr double Fundamental = 440.0;  // all sixteen harmonics lie below half the rate
constexpr int32_t SamplesPerRound = 1024;

// Levels that change at every sample, the same for the plug-in and the peer.
std::vector<std::vector<float>> makeLevels() {
    return bench::noiseLevels(Partials, SamplesPerRound, 7);
}

// One opened oscillator with every Audio pin on a buffer and every Enum pin at its default.
struct Oscillator {
    Oscillator(const std::vector<std::vector<float>>& levels, const std::string& plugin) {
        std::string error;
        instance = host::ModuleInstance::create(plugin_test::loadedPlugin(plugin), error);
        if (!instance) {
            throw std::runtime_error(error);
        }
        const auto& pins = instance->describePins();
        buffers.resize(pins.size());
        for (const auto& pin : pins) {
            if (pin.isAudio()) {
                const float volts = pin.defaultText ? std::stof(*pin.defaultText) : 0.0f;
                buffers[pin.index].assign(SamplesPerRound, volts / 10.0f);
                instance->connect(pin.index, buffers[pin.index].data());
            } else if (pin.isEnum() && pin.defaultText) {
                *static_cast<int16_t*>(pin.variable) =
                    static_cast<int16_t>(std::stoi(*pin.defaultText));
            }
        }
        buffers[PinPitch].assign(SamplesPerRound, 0.5f);  // 440 Hz under 1 Volt/Octave
        for (int32_t k = 0; k < Partials; ++k) {
            buffers[PinLevel1 + k] = levels[k];
        }
        instance->setSampleRate(SampleRate);
        instance->open();
    }
    void process(int32_t offset, int32_t frames) { instance->process(offset, frames); }
    const float* output() const { return buffers[PinOutput].data(); }

    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<std::vector<float>> buffers;
};

// The peer: the same sixteen harmonics and levels, with a sine call per partial and sample.
class SinePeer {
  public:
    explicit SinePeer(const std::vector<std::vector<float>>& levels) : levels(levels) {
        for (int32_t k = 0; k < Partials; ++k) {
            phase[k] = 0.0;
            increment[k] = TwoPi * Fundamental * (k + 1) / SampleRate;
        }
        output.assign(SamplesPerRound, 0.0f);
    }
    void process(int32_t offset, int32_t frames) {
        for (int32_t i = offset; i < offset + frames; ++i) {
            double sum = 0.0;
            for (int32_t k = 0; k < Partials; ++k) {
                sum += levels[k][i] * 0.5 * std::sin(phase[k]);
                phase[k] += increment[k];
                if (phase[k] >= TwoPi) {
                    phase[k] -= TwoPi;
                }
            }
            output[i] = static_cast<float>(sum);
        }
    }
    std::vector<float> output;

  private:
    static constexpr double TwoPi = 6.283185307179586;
    const std::vector<std::vector<float>>& levels;
    double phase[Partials];
    double increment[Partials];
};

using Clock = std::chrono::steady_clock;

// One round is 1024 samples in blocks of `block`, through the plug-in, its plain rule and the
// peer in turn; alternating keeps all three under the same load on a shared machine. The
// reported time is the plug-in's; `ratio` is its throughput over the peer's, `ratio to plain`
// over its plain rule's.
void BM_Partials(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    const auto levels = makeLevels();
    Oscillator oscillator(levels, "module");
    Oscillator plain(levels, "module_plain");
    SinePeer peer(levels);
    double pluginSeconds = 0.0;
    double plainSeconds = 0.0;
    double peerSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int32_t offset = 0; offset < SamplesPerRound; offset += block) {
            oscillator.process(offset, block);
        }
        const auto pluginDone = Clock::now();
        for (int32_t offset = 0; offset < SamplesPerRound; offset += block) {
            plain.process(offset, block);
        }
        const auto plainDone = Clock::now();
        for (int32_t offset = 0; offset < SamplesPerRound; offset += block) {
            peer.process(offset, block);
        }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(oscillator.output()[SamplesPerRound - 1]);
        benchmark::DoNotOptimize(plain.output()[SamplesPerRound - 1]);
        benchmark::DoNotOptimize(peer.output[SamplesPerRound - 1]);
        const double plugin = std::chrono::duration<double>(pluginDone - start).count();
        pluginSeconds += plugin;
        plainSeconds += std::chrono::duration<double>(plainDone - pluginDone).count();
        peerSeconds += std::chrono::duration<double>(end - plainDone).count();
        state.SetIterationTime(plugin);
    }
    const double samples = static_cast<double>(state.iterations()) * SamplesPerRound;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["samples/s"] = benchmark::Counter(samples / pluginSeconds);
    state.counters["plain samples/s"] = benchmark::Counter(samples / plainSeconds);
    state.counters["peer samples/s"] = benchmark::Counter(samples / peerSeconds);
    state.counters["ratio"] = benchmark::Counter(peerSeconds / pluginSeconds);
    state.counters["ratio to plain"] = benchmark::Counter(plainSeconds / pluginSeconds);
}
BENCHMARK(BM_Partials)->Arg(1024)->Arg(64)->UseManualTime()->MinTime(1.0);

// A rebuild of the largest table, 16384 entries with seven overtones, as a pin change asks it.
void BM_TableRebuild(benchmark::State& state) {
    const auto levels = makeLevels();
    Oscillator oscillator(levels, "module");
    oscillator.instance->setEnum(PinHarmonics, 7);
    bool sizePin = true;
    for (auto _ : state) {
        if (sizePin) {
            oscillator.instance->setEnum(PinTableSize, 14);
        } else {
            oscillator.instance->setEnum(PinHarmonics, 7);
        }
        sizePin = !sizePin;
    }
    state.counters["entries"] = 16384;
}
BENCHMARK(BM_TableRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
