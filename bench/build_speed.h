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
#include <string>
#include <vector>

#include "hosted_module.h"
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
        uint32_t seed = 7;
        const auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) * 0x1p-24f;
        };
        if (module == Module::Partiola) {
            std::fill_n(hosted.buffer(PitchPin), RoundFrames, 0.5f);
            for (int32_t k = 0; k < 16; ++k) {
                std::generate_n(hosted.buffer(FirstLevelPin + k), RoundFrames,
                                [&] { return noise() / 16.0f; });
            }
            output = hosted.buffer(PartiolaOutputPin);
        } else {
            std::generate_n(hosted.buffer(InputPin), RoundFrames,
                            [&] { return 0.001f + 0.2f * (noise() - 0.5f); });
            std::fill_n(hosted.buffer(SizePin), RoundFrames, 0.5f);
            std::fill_n(hosted.buffer(DampPin), RoundFrames, 0.5f);
            output = hosted.buffer(CloisterOutputPin);
        }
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
    // Partiola: "Pitch", "Output", "Lv1".."Lv16"; Cloister: "Input", "Size", "Damp", "Output".
    static constexpr int32_t PitchPin = 0;
    static constexpr int32_t PartiolaOutputPin = 1;
    static constexpr int32_t FirstLevelPin = 2;
    static constexpr int32_t InputPin = 0;
    static constexpr int32_t SizePin = 1;
    static constexpr int32_t DampPin = 2;
    static constexpr int32_t CloisterOutputPin = 3;

    host::HostedModule hosted;
    const float* output = nullptr;
};

}  // namespace build_speed
