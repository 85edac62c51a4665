// The same work for every build, so that the builds can be set side by side: Partiola and
// Cloister, each one instance with every pin at its default hosted as modhost hosts it, run in
// blocks of a given size. One pass is sixteen rounds of 1024 samples; a build's figure is its
// fastest pass in nanoseconds per sample. Used by build_speed_bench (Google Benchmark, Linux) and
// build_speed_main (the Windows build, which has no Google Benchmark); tools/compare-builds runs
// both and prints their figures together.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "noise_signal.h"
#include "plugin_rig.h"

namespace build_speed {

constexpr int32_t RoundFrames = 1024;
constexpr int32_t RoundsPerPass = 16;
constexpr float SampleRate = 44100.0f;

// Partiola at 440 Hz under 1 Volt/Octave with the default "Scale", so that all sixteen harmonics
// sound, each with a level that changes at every sample; Cloister on noise, "Size" and "Damp" at
// the middle of their range.
class Workload {
  public:
    enum class Module { Partiola, Cloister };

    explicit Workload(Module module)
        : hosted(plugin_test::loadedPlugin(module == Module::Partiola ? "module" : "combverb")) {
        hosted.preparePins(RoundFrames);
        if (module == Module::Partiola) {
            std::fill_n(pin("Pitch"), RoundFrames, 0.5f);
            const auto levels = bench::noiseLevels(Partials, RoundFrames, 7);
            for (int32_t k = 0; k < Partials; ++k) {
                std::copy(levels[k].begin(), levels[k].end(), pin("Lv" + std::to_string(k + 1)));
            }
        } else {
            const auto input = bench::noiseSignal(RoundFrames, 7);
            std::copy(input.begin(), input.end(), pin("Input"));
            std::fill_n(pin("Size"), RoundFrames, 0.5f);
            std::fill_n(pin("Damp"), RoundFrames, 0.5f);
        }
        output = pin("Output");
        hosted.instance().setSampleRate(SampleRate);
        hosted.open();
    }

    // One pass in blocks of `block` samples; its time in seconds.
    double pass(int32_t block) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t round = 0; round < RoundsPerPass; ++round) {
            for (int32_t offset = 0; offset + block <= RoundFrames; offset += block) {
                hosted.instance().process(offset, block);
            }
        }
        const auto end = std::chrono::steady_clock::now();
        sink = output[RoundFrames - 1];
        return std::chrono::duration<double>(end - start).count();
    }

    static double nanosecondsPerSample(double passSeconds) {
        return passSeconds * 1e9 / (RoundsPerPass * RoundFrames);
    }

    // Read once in a while, so that no process call can be left out.
    volatile float sink = 0.0f;

  private:
    static constexpr int32_t Partials = 16;

    // The buffer of the pin called `name`.
    float* pin(const std::string& name) {
        const int32_t index = hosted.instance().findPin(name);
        if (index < 0) {
            throw std::runtime_error("no pin " + name);
        }
        return hosted.buffer(index);
    }

    host::HostedModule hosted;
    const float* output = nullptr;
};

}  // namespace build_speed
