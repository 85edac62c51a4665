/*
 * The packed compare for SSE2: the shared kernel over Sse2Lanes.
 */
#include "packed_compare.h"
#include "packed_compare_kernel.h"

bool packedBitsDifferSse2(const float* values, const uint32_t* seen, uint32_t count) {
    return packedBitsDiffer<Sse2Lanes>(values, seen, count);
}
