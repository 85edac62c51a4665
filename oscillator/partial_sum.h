// The per-sample stage of the synthesis: sixteen table reads, each weighted by its partial's
// level, summed in double from partial 1 to partial 16 and rounded to float once.
#pragma once

#include <cstdint>

#include "oscillator_pins.h"

// Writes output[0 .. frames-1] and advances every phase by its increment once per sample.
// `level[k]` points at the block's first level sample of partial k + 1.
void sumPartials(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                 const uint32_t increment[PartialCount], const float* const level[PartialCount],
                 float* output, int32_t frames);
