// The reverb's vector paths (vector_run_kernel.h), one function per instruction set that the
// build has (frame/vector_lanes.h). Each gives exactly the bits of processEachSample.
#pragma once

#include <cstdint>

#include "reverb_state.h"

namespace reverb {

void processSse2(ReverbState& state, const float* input, float* output, int32_t frames,
                 double feedback);
void processAvx2(ReverbState& state, const float* input, float* output, int32_t frames,
                 double feedback);

}  // namespace reverb
