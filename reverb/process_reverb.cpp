// processReverb: the per-call set-up, then the samples by the widest path this build and this
// processor have (frame/vector_lanes.h).
#include <cmath>

#include "comb_reverb.h"
#include "reverb_rule.h"
#include "vector_lanes.h"
#include "vector_run.h"

namespace {

using ProcessSamples = void (*)(reverb::ReverbState&, const float*, float*, int32_t, double);

ProcessSamples widestPath() {
#if defined(MODULES_PATH_AVX2)
    if (processorHasAvx2()) {
        return reverb::processAvx2;
    }
#endif
#if defined(MODULES_PATH_SSE2)
    return reverb::processSse2;
#else
    return reverb::processEachSample;
#endif
}

// Chosen once, when the library loads.
const ProcessSamples processSamples = widestPath();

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
    processSamples(reverb.state, reverb.input + bufferOffset, reverb.output + bufferOffset,
                   sampleFrames, feedback);
}
