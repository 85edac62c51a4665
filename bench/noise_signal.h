// The benchmarks' continuous test signal: noise, never exactly zero, at a modest level, the same
// in every run, so that a reverb never falls silent and freezes; and the blocks they take from it.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

constexpr int32_t SignalFrames = 1 << 16;

inline std::vector<float> noiseSignal(int32_t frames) {
    std::vector<float> noise(static_cast<std::size_t>(frames));
    uint32_t state = 12345u;
    for (float& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = 0.001f + 0.2f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return noise;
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
