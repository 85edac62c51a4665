// The reverb's work on the samples of a call. Skipped samples freeze the state, so the active
// samples of a call form one continuous stream; the work runs on that stream and the skipped
// samples are filled in afterwards.
#pragma once

#include <cstdint>

#include "reverb_constants.h"

namespace reverb {

// The state the work reads and advances: the instance's lines and positions, and copies of its
// filter members, which the caller takes from the instance and writes back.
struct ReverbState {
    float (*lines)[COMB_CAPACITY];
    int16_t* positions;
    float a1, a2, a3, b1, b2;
    float x0, x1, x2;
    float y1, y2;
    float mix;
    float heldOutput;
};

// Reads input[0 .. frames - 1] and output[0 .. frames - 1] and writes the output, a stretch of
// samples at a time; every sample of a stretch is read before any output of it is written, so
// the two may be one buffer. Picks the widest instructions the processor has; every path gives
// the same bits.
void processSamples(ReverbState& state, const float* input, float* output, int32_t frames,
                    double feedback);

}  // namespace reverb
