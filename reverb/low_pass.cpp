// The output filter: y(n) = a1 x(n) + a2 x(n-1) + a3 x(n-2) - b1 y(n-1) - b2 y(n-2), a low-pass
// with unit gain at zero frequency, followed by the denormal guard.
#include <cmath>

#include "comb_reverb.h"

// Once per call, so that the tangent and the divisions stay out of the sample loop.
void CombReverb::setUpLowPass(float damp) {
    const double ceiling = cutoffCeiling;
    cutoff = static_cast<float>(static_cast<double>(damp) * static_cast<double>(reverb::DampScale) *
                                ceiling);
    // Written as "not greater" and "not less" so that a NaN "Damp" lands on the floor; the
    // ceiling test comes second and wins when the ceiling lies below the floor.
    if (!(cutoff > reverb::CutoffFloor)) {
        cutoff = reverb::CutoffFloor;
    }
    if (!(cutoff < cutoffCeiling)) {
        cutoff = cutoffCeiling;
    }
    resonance = reverb::Resonance;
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

// The filter is the one true sample-to-sample chain of the reverb; everything it needs is held in
// locals so that the chain does not run through memory that the output stores might alias.
// Needs count > 0.
void CombReverb::runLowPass(const float* mixes, float* out, int32_t count) {
    const double c0 = a1;
    const double c1 = a2;
    const double c2 = a3;
    const double d1 = b1;
    const double d2 = b2;
    float in0 = x0;
    float in1 = x1;
    float in2 = x2;
    float out1 = y1;
    float out2 = y2;
    float held = heldOutput;
    for (int32_t i = 0; i < count; ++i) {
        in2 = in1;
        in1 = in0;
        in0 = mixes[i];
        const double v =
            c0 * in0 + c1 * in1 + c2 * in2 - d1 * static_cast<double>(out1) - d2 * out2;
        out2 = out1;
        out1 = static_cast<float>(v);
        held = reverb::guardDenormal(out1);
        out[i] = held;
    }
    x0 = in0;
    x1 = in1;
    x2 = in2;
    y1 = out1;
    y2 = out2;
    mix = in0;
    heldOutput = held;
}
