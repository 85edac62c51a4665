#include "reverb_rule.h"

namespace reverb {

float activeStep(ReverbState& s, float x, double feedback) {
    // Each line: w(n) = m (x(n) + w(n - L)), written where the line stands.
    for (int32_t k = 0; k < COMB_COUNT; ++k) {
        float& slot = s.combLines[k][s.combPos[k]];
        slot = narrow((static_cast<double>(x) + slot) * feedback);
    }
    // The taps are the slots the next sample will write, summed in line order from line 0's.
    double sum = 0.0;
    for (int32_t k = 0; k < COMB_COUNT; ++k) {
        s.combPos[k] =
            static_cast<int16_t>(s.combPos[k] < COMB_LENGTHS[k] - 1 ? s.combPos[k] + 1 : 0);
        const double tap = s.combLines[k][s.combPos[k]];
        sum = k == 0 ? tap : sum + tap;
    }
    s.mix = narrow(static_cast<double>(TapGain) * sum);

    // The low-pass: y(n) = a1 x(n) + a2 x(n-1) + a3 x(n-2) - b1 y(n-1) - b2 y(n-2).
    s.x2 = s.x1;
    s.x1 = s.x0;
    s.x0 = s.mix;
    const double v = double{s.a1} * s.x0 + double{s.a2} * s.x1 + double{s.a3} * s.x2 -
                     double{s.b1} * s.y1 - double{s.b2} * s.y2;
    s.y2 = s.y1;
    s.y1 = narrow(v);
    return s.y1;
}

void processEachSample(ReverbState& s, const float* input, float* output, int32_t frames,
                       double feedback) {
    for (int32_t i = 0; i < frames; ++i) {
        // Skipped samples freeze the reverb and repeat its last output.
        if (isActive(input[i], output[i])) {
            s.heldOutput = activeStep(s, finiteOrZero(input[i]), feedback);
        }
        s.heldOutput = guardDenormal(s.heldOutput);
        output[i] = s.heldOutput;
    }
}

}  // namespace reverb
