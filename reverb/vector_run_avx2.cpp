// The vector path for AVX2 with FMA; this file alone is compiled for them (CMakeLists.txt).
#include "vector_run.h"
#include "vector_run_kernel.h"

void reverb::processAvx2(ReverbState& state, const float* input, float* output, int32_t frames,
                         double feedback) {
    VectorRun<Avx2Lanes>::process(state, input, output, frames, feedback);
}
