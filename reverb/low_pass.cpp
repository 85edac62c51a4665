// The output filter's set-up: y(n) = a1 x(n) + a2 x(n-1) + a3 x(n-2) - b1 y(n-1) - b2 y(n-2), a
// low-pass with unit gain at zero frequency. The filter itself runs with the samples
// (reverb_rule.cpp).
#include <cmath>

#include "comb_reverb.h"

namespace {

bool allFinite(const reverb::ReverbState& s) {
    return std::isfinite(s.a1) && std::isfinite(s.a2) && std::isfinite(s.b1) && std::isfinite(s.b2);
}

}  // namespace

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
    if (state.a1 != 0.0f && hertz == cutoff) {
        return;
    }
    cutoff = hertz;
    setCoefficients(reverb::AngleFactor * static_cast<double>(cutoff) / openRate);
    // A rate of 0, NaN or infinity at open (or one so small that a third of it is 0) leaves no
    // tangent to take, and the filter would write NaN from its first active sample on. It runs
    // at its ceiling then, a third of the rate, as it does at any rate of 300 Hz or less. Every
    // other rate keeps the coefficients it gives.
    if (!allFinite(state)) {
        setCoefficients(reverb::AngleFactor * static_cast<double>(reverb::CeilingFraction));
    }
}

void CombReverb::setCoefficients(double angle) {
    const double r = resonance;
    const double c = 1.0 / std::tan(angle);
    cotangent = static_cast<float>(c);
    state.a1 = static_cast<float>(1.0 / (1.0 + r * c + c * c));  // from the unrounded c
    state.a3 = state.a1;
    state.a2 = static_cast<float>(2.0 * static_cast<double>(state.a1));

    // The feedback coefficients come from the rounded cotangent and a1.
    const double cs = cotangent;
    const double as = state.a1;
    state.b1 = static_cast<float>(2.0 * (1.0 - cs * cs) * as);
    state.b2 = static_cast<float>((1.0 - r * cs + cs * cs) * as);
}
