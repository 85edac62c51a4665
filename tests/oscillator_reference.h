// What the oscillator should produce, worked out here from its stated rules (each rounding to
// float spelled out), so that the tests compare bits against an independent computation.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace oscillator_test {

inline float f32(double value) {
    return static_cast<float>(value);
}

// Overtone amplitudes 0.5, 0.5/h, 0.5/h^2, 0.5/h^3 for h = 2..8, each rounded to float.
inline std::vector<float> referenceAmps(int law) {
    std::vector<float> amps;
    for (int h = 2; h <= 8; ++h) {
        const double hh = h;
        const double divisor = law == 0 ? 1.0 : law == 1 ? hh : law == 2 ? hh * hh : hh * hh * hh;
        amps.push_back(f32(0.5 / divisor));
    }
    return amps;
}

inline std::vector<float> referenceTable(int bits, int harmonics, int law) {
    const std::vector<float> amps = referenceAmps(law);
    const int size = 1 << bits;
    const float step = f32(double{6.2831855f} / size);
    std::vector<float> table(size);
    for (int i = 0; i < size; ++i) {
        const float x = f32(i * double{step});
        float e = f32(0.5 * f32(std::sin(double{x})));
        for (int j = 0; j < harmonics; ++j) {
            const float angle = f32((j + 2.0) * x);
            e = f32(e + f32(std::sin(double{angle})) * double{amps[j]});
        }
        table[i] = e;
    }
    return table;
}

// A lone partial at level 1.0: the table entry at each phase, from `startPhase` on.
inline std::vector<float> soloOutput(const std::vector<float>& table, int shift, uint32_t increment,
                                     uint32_t startPhase, int frames) {
    std::vector<float> out(frames);
    uint32_t phase = startPhase;
    for (int n = 0; n < frames; ++n) {
        out[n] = table[phase >> shift];
        phase += increment;
    }
    return out;
}

// The increment rule: truncate toward zero, keep the low 32 bits; 0 for values out of reach.
inline uint32_t referenceIncrement(double value) {
    if (std::isnan(value) || std::fabs(value) >= 9223372036854775808.0) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(value))));
}

}  // namespace oscillator_test
