// processReverb through the loaded plug-in, by each of its paths, against its own plain rule
// and against a peer in the same run: a mono reverb of the classic structure of eight damped
// feedback combs and four all-passes in series. All run on the same continuous signal in blocks
// of 1024 and 64.
//
//   cmake -S . -B B-rev -DCMAKE_BUILD_TYPE=Release && cmake --build B-rev -j2 --target reverb_bench
//   B-rev/bin/reverb_bench
//
// Rows: `peer`; `plain`, the plug-in built with its plain rule only (combverb_plain); `sse2`, held
// to SSE2 (combverb_baseline); `shipped`, the plug-in as shipped, which takes AVX2 where the
// processor has it. Before timing, every build's output is checked bit for bit against the
// tests' own model. Counters: samples_per_second, and on the plug-in's rows ratio_to_plain and
// ratio_to_peer, its throughput over the plain rule's and over the peer's at the same block size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_timing.h"
#include "module_instance.h"
#include "noise_signal.h"
#include "reverb_model.h"
#include "reverb_rig.h"

namespace {

using bench::signal;
using bench::SignalFrames;

constexpr float SampleRate = 44100.0f;
const char* const PlainBuild = "combverb_plain";
const char* const Builds[] = {PlainBuild, "combverb_baseline", "combverb"};

// The peer: damped combs (a one-pole low-pass in each loop) in parallel, then all-passes in
// series, in single precision, with the usual tunings for 44.1 kHz.
class PeerReverb {
  public:
    void process(const float* in, float* out, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            const float x = in[i] * InputGain;
            float sum = 0.0f;
            for (Comb& comb : combs) {
                sum += comb.process(x);
            }
            for (Allpass& allpass : allpasses) {
                sum = allpass.process(sum);
            }
            out[i] = sum * Wet + in[i] * Dry;
        }
    }

  private:
    static constexpr float InputGain = 0.015f;
    static constexpr float Feedback = 0.84f;
    static constexpr float Damping = 0.2f;
    static constexpr float AllpassFeedback = 0.5f;
    static constexpr float Wet = 3.0f;
    static constexpr float Dry = 0.5f;

    struct Comb {
        explicit Comb(int32_t length) : buffer(length, 0.0f) {}
        float process(float x) {
            const float y = buffer[index];
            store = y * (1.0f - Damping) + store * Damping;
            buffer[index] = x + store * Feedback;
            if (++index >= static_cast<int32_t>(buffer.size())) {
                index = 0;
            }
            return y;
        }
        std::vector<float> buffer;
        int32_t index = 0;
        float store = 0.0f;
    };
    struct Allpass {
        explicit Allpass(int32_t length) : buffer(length, 0.0f) {}
        float process(float x) {
            const float delayed = buffer[index];
            buffer[index] = x + delayed * AllpassFeedback;
            if (++index >= static_cast<int32_t>(buffer.size())) {
                index = 0;
            }
            return delayed - x;
        }
        std::vector<float> buffer;
        int32_t index = 0;
    };

    std::array<Comb, 8> combs{Comb(1116), Comb(1188), Comb(1277), Comb(1356),
                              Comb(1422), Comb(1491), Comb(1557), Comb(1617)};
    std::array<Allpass, 4> allpasses{Allpass(556), Allpass(441), Allpass(341), Allpass(225)};
};

// The loaded plug-in, one opened instance over buffers as long as the signal; null with the
// reason if it cannot be loaded.
std::unique_ptr<reverb_test::ReverbRig> hostedReverb(const std::string& plugin,
                                                     std::string& error) {
    try {
        auto rig = std::make_unique<reverb_test::ReverbRig>(plugin, SignalFrames);
        std::copy(signal().begin(), signal().end(), rig->buffer(reverb_test::PinInput));
        rig->fill(reverb_test::PinSize, 0.5f);
        rig->fill(reverb_test::PinDamp, 0.5f);
        rig->open(SampleRate);
        return rig;
    } catch (const std::exception& failure) {
        error = failure.what();
        return nullptr;
    }
}

// Block after block of the signal, first through the plug-in, then through the model.
bool matchesModel(const std::string& plugin, int32_t block, std::string& error) {
    auto reverb = hostedReverb(plugin, error);
    if (!reverb) {
        return false;
    }
    ReverbModel model(SampleRate);
    std::vector<float> expected(SignalFrames, 0.0f);
    for (int32_t offset = 0; offset + block <= SignalFrames; offset += block) {
        reverb->host().process(offset, block);
        model.process(signal().data() + offset, 0.5f, 0.5f, expected.data() + offset, block);
    }
    if (std::memcmp(reverb->buffer(reverb_test::PinOutput), expected.data(),
                    sizeof(float) * SignalFrames) != 0) {
        error = plugin + "'s output differs from the model in blocks of " + std::to_string(block);
        return false;
    }
    return true;
}

// Samples per second, by block size.
std::map<int64_t, double> peerRates;
std::map<int64_t, double> plainRates;

void peer(benchmark::State& state) {
    PeerReverb reverb;
    std::vector<float> out(SignalFrames, 0.0f);
    const float* in = signal().data();
    peerRates[state.range(0)] = timeBlocks(state, [&](int32_t offset, int32_t block) {
        reverb.process(in + offset, out.data() + offset, block);
        benchmark::DoNotOptimize(out.data());
    });
}

// The plug-in build `plugin` (by its file name); the plain build records its rate.
void processReverb(benchmark::State& state, const char* plugin) {
    std::string error;
    auto reverb = hostedReverb(plugin, error);
    if (!reverb) {
        state.SkipWithError(error.c_str());
        return;
    }
    host::ModuleInstance& instance = reverb->host();
    float* const out = reverb->buffer(reverb_test::PinOutput);
    const double rate = timeBlocks(state, [&](int32_t offset, int32_t block) {
        instance.process(offset, block);
        benchmark::DoNotOptimize(out);
    });
    const int64_t block = state.range(0);
    if (std::string(plugin) == PlainBuild) {
        plainRates[block] = rate;
    } else if (plainRates.count(block) != 0) {
        state.counters["ratio_to_plain"] = rate / plainRates[block];
    }
    if (peerRates.count(block) != 0) {
        state.counters["ratio_to_peer"] = rate / peerRates[block];
    }
}

// Each block size's peer and plain rule run right before the vector paths, so that the ratios
// compare one moment.
BENCHMARK(peer)->Arg(1024);
BENCHMARK_CAPTURE(processReverb, plain, PlainBuild)->Arg(1024);
BENCHMARK_CAPTURE(processReverb, sse2, "combverb_baseline")->Arg(1024);
BENCHMARK_CAPTURE(processReverb, shipped, "combverb")->Arg(1024);
BENCHMARK(peer)->Arg(64);
BENCHMARK_CAPTURE(processReverb, plain, PlainBuild)->Arg(64);
BENCHMARK_CAPTURE(processReverb, sse2, "combverb_baseline")->Arg(64);
BENCHMARK_CAPTURE(processReverb, shipped, "combverb")->Arg(64);

}  // namespace

int main(int argc, char** argv) {
    for (const char* plugin : Builds) {
        for (const int32_t block : {1024, 64, 1000, 7}) {
            std::string error;
            if (!matchesModel(plugin, block, error)) {
                std::fprintf(stderr, "reverb_bench: %s\n", error.c_str());
                return 1;
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
