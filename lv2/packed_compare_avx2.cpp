// The packed compare for AVX2; this file alone is compiled for it (CMakeLists.txt). Runs shorter
// than one of its vectors take the SSE2 version.
#include "packed_compare.h"
#include "packed_compare_kernel.h"

bool packedBitsDifferAvx2(const float* values, const uint32_t* seen, uint32_t count) {
    if (count < Avx2Lanes::FloatWidth) {
        return packedBitsDifferSse2(values, seen, count);
    }
    return packedBitsDiffer<Avx2Lanes>(values, seen, count);
}
