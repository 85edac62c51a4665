// The benchmarks' continuous test signal: noise, never exactly zero, at a modest level, the same
// in every run, so that a reverb never falls silent and freezes.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<float> noiseSignal(int32_t frames) {
    std::vector<float> noise(static_cast<std::size_t>(frames));
    uint32_t state = 12345u;
    for (float& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = 0.001f + 0.2f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return noise;
}
