#include "partial_sum.h"

// The AVX2 path keeps sixteen running sums in vector registers and works out the table indices
// in general registers, so it needs the sixteen of those that 64-bit mode has. Windows is left
// out because the compiler does not keep 32-byte vectors spilled to the stack aligned there.
#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define PARTIAL_SUM_AVX2 1
#endif

namespace {

// The rule itself, one sample at a time, for samples `first` to `frames` - 1.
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

#ifdef PARTIAL_SUM_AVX2
#define AVX2_TARGET __attribute__((target("avx2,bmi2")))

// A group is sixteen samples in four vectors of four double sums. The partials are added one
// after the other to all sixteen sums, so each sample still sums partial 1 to 16.
constexpr int32_t GroupVectors = 4;
constexpr int32_t GroupFrames = 4 * GroupVectors;

// Four successive entries of one partial. The loads are scalar: on some processors the gather
// instructions are slower than these.
AVX2_TARGET inline __m128 fourEntries(const float* table, int32_t tableShift, uint32_t& phase,
                                      uint32_t increment) {
    const float e0 = table[phase >> tableShift];
    phase += increment;
    const float e1 = table[phase >> tableShift];
    phase += increment;
    const float e2 = table[phase >> tableShift];
    phase += increment;
    const float e3 = table[phase >> tableShift];
    phase += increment;
    return _mm_setr_ps(e0, e1, e2, e3);
}

// Entry times level for one partial over one group. Both are floats, so their product in double
// is exact, as in the rule.
AVX2_TARGET inline void groupProducts(const float* table, int32_t tableShift, uint32_t& phase,
                                      uint32_t increment, const float* level,
                                      __m256d product[GroupVectors]) {
    uint32_t p = phase;
#pragma GCC unroll 4
    for (int32_t v = 0; v < GroupVectors; ++v) {
        const __m256d entries = _mm256_cvtps_pd(fourEntries(table, tableShift, p, increment));
        const __m256d levels = _mm256_cvtps_pd(_mm_loadu_ps(level + 4 * v));
        product[v] = _mm256_mul_pd(entries, levels);
    }
    phase = p;
}

// Whole groups only; returns the number of samples written.
AVX2_TARGET int32_t sumGroupsAvx2(const float* table, int32_t tableShift,
                                  uint32_t phase[PartialCount],
                                  const uint32_t increment[PartialCount],
                                  const float* const level[PartialCount], float* output,
                                  int32_t frames) {
    int32_t i = 0;
    for (; i + GroupFrames <= frames; i += GroupFrames) {
        __m256d sum[GroupVectors];
        groupProducts(table, tableShift, phase[0], increment[0], level[0] + i, sum);
        for (int32_t k = 1; k < PartialCount; ++k) {
            __m256d product[GroupVectors];
            groupProducts(table, tableShift, phase[k], increment[k], level[k] + i, product);
#pragma GCC unroll 4
            for (int32_t v = 0; v < GroupVectors; ++v) {
                sum[v] = _mm256_add_pd(sum[v], product[v]);
            }
        }
#pragma GCC unroll 4
        for (int32_t v = 0; v < GroupVectors; ++v) {
            _mm_storeu_ps(output + i + 4 * v, _mm256_cvtpd_ps(sum[v]));
        }
    }
    return i;
}
#endif

}  // namespace

void sumPartials(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                 const uint32_t increment[PartialCount], const float* const level[PartialCount],
                 float* output, int32_t frames) {
    int32_t done = 0;
#ifdef PARTIAL_SUM_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    if (avx2) {
        done = sumGroupsAvx2(table, tableShift, phase, increment, level, output, frames);
    }
#endif
    sumEachSample(table, tableShift, phase, increment, level, output, done, frames);
}
