// The output filter's set-up: y(n) = a1 x(n) + a2 x(n-1) + a3 x(n-2) - b1 y(n-1) - b2 y(n-2), a
// low-pass with unit gain at zero frequency. The filter itself runs in active_run.cpp.
#include <cmath>

#include "comb_reverb.h"

// Once per call, so that the tangent and the divisions stay out of the sample loop.
void CombReverb::setUpLowPass(float damp) {
    const double ceiling = cutoffCeiling;
    float hertz = static_cast<float>(static_cast<double>(damp) *
                                     static_cast<double>(reverb::DampScale) * ceiling);
    // Written as "not greater" and "not less" so that a NaN "Damp" lands on the floor; the
    // ceiling test comes second and wins when the ceiling lies below the floor.
    if (!(hertz > reverb::CutoffFloor)) {
        hertz = reverb::CutoffFloor;
    }
    if (!(hertz < cutoffCeiling)) {
        hertz = cutoffCeiling;
    }
    resonance = reverb::Resonance;
    // The coefficients depend on nothing but the cutoff and the rate of the last open, which
    // clears a1: a1 non-zero and the same cutoff as the last call mean they hold already.
    if (a1 != 0.0f && hertz == cutoff) {
        return;
    }
    cutoff = hertz;
    const double r = resonance;

    const double c = 1.0 / std::tan(reverb::AngleFactor * static_cast<double>(cutoff) / openRate);
    cotangent = static_cast<float>(c);
    a1 = static_cast<float>(1.0 / (1.0 + r * c + c * c));  // from the unrounded c
    a3 = a1;
    a2 = static_cast<float>(2.0 * static_cast<double>(a1));

    // The feedback coefficients come from the rounded cotangent and a1.
    const double cs = cotangent;
    const double as = a1;
    b1 = static_cast<float>(2.0 * (1.0 - cs * cs) * as);
    b2 = static_cast<float>((1.0 - r * cs + cs * cs) * as);
}
