// processReverb: the per-call set-up; the samples themselves are active_run.cpp's.
#include <cmath>

#include "active_run.h"
#include "comb_reverb.h"

namespace {

// A NaN "Size" counts as zero; the limits on both sides keep every comb's feedback below 1 in
// magnitude.
double feedbackFactor(float size) {
    const double s = std::isnan(size) ? 0.0 : size;
    const double m = static_cast<double>(reverb::FeedbackSlope) * s +
                     static_cast<double>(reverb::FeedbackOffset);
    const double limit = reverb::FeedbackLimit;
    if (m >= limit) {
        return limit;
    }
    if (m <= -limit) {
        return -limit;
    }
    return m;
}

}  // namespace

void MODULE_CALL CombReverb::processReverb(void* object, int32_t bufferOffset,
                                           int32_t sampleFrames) {
    if (sampleFrames <= 0) {
        return;
    }
    CombReverb& reverb = moduleFrom<CombReverb>(object);
    const double feedback = feedbackFactor(reverb.sizeIn[bufferOffset]);
    reverb.setUpLowPass(reverb.dampIn[bufferOffset]);

    reverb::ReverbState state{reverb.combLines, reverb.combPos,   reverb.a1, reverb.a2,
                              reverb.a3,        reverb.b1,        reverb.b2, reverb.x0,
                              reverb.x1,        reverb.x2,        reverb.y1, reverb.y2,
                              reverb.mix,       reverb.heldOutput};
    reverb::processSamples(state, reverb.input + bufferOffset, reverb.output + bufferOffset,
                           sampleFrames, feedback);
    reverb.x0 = state.x0;
    reverb.x1 = state.x1;
    reverb.x2 = state.x2;
    reverb.y1 = state.y1;
    reverb.y2 = state.y2;
    reverb.mix = state.mix;
    reverb.heldOutput = state.heldOutput;
}
