// The grouped sum's vector paths (partial_groups_kernel.h), one function per instruction set that
// the build has (frame/vector_lanes.h). Each writes whole groups of samples only, with exactly
// the bits of the rule in partial_sum.cpp, and returns the number of samples it wrote.
#pragma once

#include <cstdint>

#include "oscillator_pins.h"

int32_t sumGroupsSse2(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                      const uint32_t increment[PartialCount],
                      const float* const level[PartialCount], float* output, int32_t frames);
int32_t sumGroupsAvx2(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                      const uint32_t increment[PartialCount],
                      const float* const level[PartialCount], float* output, int32_t frames);
