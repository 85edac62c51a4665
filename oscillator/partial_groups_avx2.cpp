// The grouped sum for AVX2; this file alone is compiled for it (CMakeLists.txt).
#include "partial_groups.h"
#include "partial_groups_kernel.h"

int32_t sumGroupsAvx2(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                      const uint32_t increment[PartialCount],
                      const float* const level[PartialCount], float* output, int32_t frames) {
    return PartialGroups<Avx2Lanes>::sum(table, tableShift, phase, increment, level, output,
                                         frames);
}
