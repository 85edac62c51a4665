// The vector path for SSE2, which every x86 build has.
#include "vector_run.h"
#include "vector_run_kernel.h"

void reverb::processSse2(ReverbState& state, const float* input, float* output, int32_t frames,
                         double feedback) {
    VectorRun<Sse2Lanes>::process(state, input, output, frames, feedback);
}
