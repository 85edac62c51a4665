// The benchmarks' noise, the same in every run: the continuous test signal, never exactly zero and
// at a modest level, so that a reverb never falls silent and freezes; the blocks the benchmarks
// take from it; and Partiola's levels that change at every sample.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

constexpr int32_t SignalFrames = 1 << 16;

// Uniform in [0, 1) in steps of 2^-24, one linear congruential step per value.
class NoiseSource {
  public:
    explicit NoiseSource(uint32_t seed) : state(seed) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * 0x1p-24f;
    }

  private:
    uint32_t state;
};

inline std::vector<float> noiseSignal(int32_t frames, uint32_t seed = 12345u) {
    std::vector<float> noise(static_cast<std::size_t>(frames));
    NoiseSource source(seed);
    for (float& sample : noise) {
        sample = 0.001f + 0.2f * (source.next() - 0.5f);
    }
    return noise;
}

// `frames` levels for each of `partials` partials, one partial after the other, in
// [0, 1 / partials) so that their sum stays below one.
inline std::vector<std::vector<float>> noiseLevels(int32_t partials, int32_t frames,
                                                   uint32_t seed) {
    std::vector<std::vector<float>> levels(static_cast<std::size_t>(partials),
                                           std::vector<float>(static_cast<std::size_t>(frames)));
    NoiseSource source(seed);
    for (auto& level : levels) {
        for (float& value : level) {
            value = source.next() / static_cast<float>(partials);
        }
    }
    return levels;
}

// SignalFrames of the noise, made once.
inline const std::vector<float>& signal() {
    static const std::vector<float> samples = noiseSignal(SignalFrames);
    return samples;
}

// Blocks of `block` samples one after the other over the signal, starting again at its beginning
// when a block would pass its end.
class SignalCursor {
  public:
    explicit SignalCursor(int32_t block) : block(block) {}
    int32_t next() {
        const int32_t at = offset;
        offset = offset + 2 * block > SignalFrames ? 0 : offset + block;
        return at;
    }

  private:
    int32_t block;
    int32_t offset = 0;
};

}  // namespace bench
