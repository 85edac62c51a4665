/*
 * Builds the shared wavetable: it clamps the host's table exponent and overtone count, derives the
 * overtone amplitudes from the chosen law, and fills one period of a half-amplitude sine plus
 * overtones from 2 upward. fillTable reads the amplitudes that computeHarmonicAmps writes, and
 * each of its steps rounds to float, so the table's bits are fixed.
 */
#include "wavetable.h"

#include <algorithm>
#include <cmath>

#include "oscillator_pins.h"

namespace {

// 2 pi rounded to float, widened where it enters.
constexpr double TwoPi = 6.2831855f;

}  // namespace

int32_t clampTableBits(int32_t bits) {
    return std::clamp(bits, MinTableBits, MaxTableBits);
}

int32_t clampHarmonics(int32_t harmonics) {
    return std::clamp(harmonics, 0, MaxHarmonics);
}

void computeHarmonicAmps(int32_t law, float harmonicAmp[MaxHarmonics]) {
    for (int32_t j = 0; j < MaxHarmonics; ++j) {
        // h runs from 2 to 8, so overtone 2 gets 0.5/2 = 0.25 under the inverse law and 0.5/8 =
        // 0.0625 under the default.
        const double h = static_cast<float>(j + 2);
        double amp;
        switch (law) {
            case HarmonicLawEqual:
                amp = 0.5;
                break;
            case HarmonicLawInverse:
                amp = 0.5 / h;
                break;
            case HarmonicLawInverseSquare:
                amp = 0.5 / (h * h);
                break;
            default:
                amp = 0.5 / (h * h * h);
                break;
        }
        harmonicAmp[j] = static_cast<float>(amp);
    }
}

void fillTable(float* table, int32_t bits, int32_t harmonics,
               const float harmonicAmp[MaxHarmonics]) {
    const int32_t size = int32_t{1} << bits;
    // The angle between entries: with bits 5 the size is 32 and the step is about 0.19635.
    const float step = static_cast<float>(TwoPi / size);
    for (int32_t i = 0; i < size; ++i) {
        // Each rounding to float below is where the table's bits are decided.
        const float x = static_cast<float>(static_cast<double>(i) * step);
        float entry = static_cast<float>(0.5 * static_cast<float>(std::sin(double{x})));
        float h = 2.0f;
        for (int32_t j = 0; j < harmonics; ++j) {
            const float angle = static_cast<float>(double{h} * x);
            const float overtone = static_cast<float>(std::sin(double{angle}));
            entry = static_cast<float>(double{entry} + double{overtone} * harmonicAmp[j]);
            h = static_cast<float>(double{h} + 1.0);
        }
        table[i] = entry;
    }
}
