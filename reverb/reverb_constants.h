// The fixed numbers of the Cloister reverb. Float constants are single-precision values and are
// widened to double where they enter a computation; only the angle factor is a double.
#pragma once

#include <cstdint>

constexpr int32_t COMB_COUNT = 12;
// Room per line; the longest loop uses 640 slots and the rest are never touched.
constexpr int32_t COMB_CAPACITY = 1000;
// Loop length of each line in samples, whatever the sample rate. The shortest, 261, is also the
// shortest dependency inside the comb stage.
constexpr int32_t COMB_LENGTHS[COMB_COUNT] = {640, 610, 569, 538, 507, 465,
                                              436, 404, 363, 334, 301, 261};

namespace reverb {

// m = slope * Size + offset, held within +-limit so that no line's feedback exceeds 1.
constexpr float FeedbackSlope = 0.2f;
constexpr float FeedbackOffset = 0.8f;
constexpr float FeedbackLimit = 0.99f;

// cutoff = Damp * DampScale * cutoffCeiling, no lower than CutoffFloor, no higher than the
// ceiling, which is CeilingFraction of the rate at open.
constexpr float DampScale = 0.5f;
constexpr float CutoffFloor = 100.0f;
constexpr float CeilingFraction = 0.33333334f;
constexpr double AngleFactor = 3.14159;
constexpr float Resonance = 1.0f;

// The scale of the summed comb taps.
constexpr float TapGain = 0.09f;

// (v + g) - g flushes everything below about 9.6e-35, denormals included, to exactly zero.
// Applied to its own result it changes nothing.
constexpr float GuardOffset = 1e-18f;

namespace {  // a copy per file, as in reverb_rule.h

// The denormal guard, (v + g) - g in double, for one value or a vector of them: the one place
// where it is written.
template <class Doubles>
Doubles guarded(Doubles value, Doubles offset) {
    return (value + offset) - offset;
}

inline float guardDenormal(float value) {
    return static_cast<float>(guarded(static_cast<double>(value), double{GuardOffset}));
}

}  // namespace

}  // namespace reverb
