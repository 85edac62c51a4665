// The reverb's rule, one sample at a time (reverb_rule.cpp). It is the reverb on processors
// without a vector path and in builds with MODULES_PLAIN_ONLY, and it finishes the few active
// samples that the vector path (vector_run.h) leaves over; that path gives the same bits.
#pragma once

#include <cstdint>
#include <limits>

#include "reverb_state.h"

namespace reverb {

// Each file keeps its own copy of these helpers: the AVX2 kernel file is built for instructions
// that the others must not meet.
namespace {

// Rounds to float. A value beyond the float range is held at the largest float instead of
// becoming an infinity, from which a line or the filter would never come back (inf - inf is NaN
// and stays): with that and non-finite input counting as zero, no output is ever non-finite, and
// a huge input decays as any other. Values that round within the range are not touched.
inline float narrow(double value) {
    constexpr double Largest = std::numeric_limits<float>::max();
    return static_cast<float>(value > Largest ? Largest : value < -Largest ? -Largest : value);
}

// An infinite or NaN input counts as zero, in the lines as in the activity rule.
inline float finiteOrZero(float input) {
    return input - input == 0.0f ? input : 0.0f;
}

// A sample is active when its input or the output its index holds from the last call is
// non-zero; a NaN output counts as zero too.
inline bool isActive(float input, float previous) {
    return finiteOrZero(input) != 0.0f || previous < 0.0f || previous > 0.0f;
}

}  // namespace

// One active sample of input x (finite): the combs, the tap sum and the filter. Returns the
// filter's output y(n), before the guard.
float activeStep(ReverbState& state, float x, double feedback);

// Every sample of a call: output[i] from input[i] and output[i], i = 0 .. frames - 1.
void processEachSample(ReverbState& state, const float* input, float* output, int32_t frames,
                       double feedback);

}  // namespace reverb
