#include "partial_sum.h"

#include "partial_groups.h"
#include "vector_lanes.h"

namespace {

// The rule itself, one sample at a time, for samples `first` to `frames` - 1: on processors
// without a vector path, in builds with MODULES_PLAIN_ONLY, and for the samples after the last
// whole group.
void sumEachSample(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                   const uint32_t increment[PartialCount], const float* const level[PartialCount],
                   float* output, int32_t first, int32_t frames) {
    for (int32_t i = first; i < frames; ++i) {
        double sum = double{table[phase[0] >> tableShift]} * level[0][i];
        phase[0] += increment[0];
        for (int32_t k = 1; k < PartialCount; ++k) {
            sum += double{table[phase[k] >> tableShift]} * level[k][i];
            phase[k] += increment[k];
        }
        output[i] = static_cast<float>(sum);
    }
}

using SumGroups = int32_t (*)(const float*, int32_t, uint32_t*, const uint32_t*,
                              const float* const*, float*, int32_t);

// None where the build has no vector path.
SumGroups widestPath() {
#if defined(MODULES_PATH_AVX2)
    if (processorHasAvx2()) {
        return sumGroupsAvx2;
    }
#endif
#if defined(MODULES_PATH_SSE2)
    return sumGroupsSse2;
#else
    return nullptr;
#endif
}

// Chosen once, when the library loads.
const SumGroups sumGroups = widestPath();

}  // namespace

void sumPartials(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                 const uint32_t increment[PartialCount], const float* const level[PartialCount],
                 float* output, int32_t frames) {
    const int32_t done =
        sumGroups ? sumGroups(table, tableShift, phase, increment, level, output, frames) : 0;
    sumEachSample(table, tableShift, phase, increment, level, output, done, frames);
}
