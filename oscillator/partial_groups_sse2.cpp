// The grouped sum for SSE2, which every x86 build has. In 32-bit mode, with eight vector
// registers, some of the eight sums live on the stack; that still runs faster than groups of
// eight samples.
#include "partial_groups.h"
#include "partial_groups_kernel.h"

int32_t sumGroupsSse2(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                      const uint32_t increment[PartialCount],
                      const float* const level[PartialCount], float* output, int32_t frames) {
    return PartialGroups<Sse2Lanes>::sum(table, tableShift, phase, increment, level, output,
                                         frames);
}
