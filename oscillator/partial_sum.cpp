#include "partial_sum.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PARTIAL_SUM_X86 1
#endif

namespace {

constexpr int32_t Stretch = 64;

template <bool First>
void addPartial(const float* table, int32_t tableShift, uint32_t& phase, uint32_t increment,
                const float* level, double* sum, int32_t count) {
    uint32_t p = phase;
    for (int32_t i = 0; i < count; ++i) {
        const double product = double{table[p >> tableShift]} * level[i];
        if (First) {
            sum[i] = product;
        } else {
            sum[i] += product;
        }
        p += increment;
    }
    phase = p;
}

#ifdef PARTIAL_SUM_X86
template <bool First>
__attribute__((target("avx2"))) void addPartialAvx2(const float* table, int32_t tableShift,
                                                    uint32_t& phase, uint32_t increment,
                                                    const float* level, double* sum,
                                                    int32_t count) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i p = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(phase)),
        _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(increment)), lanes));
    const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(increment * 8u));
    const __m128i shift = _mm_cvtsi32_si128(tableShift);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i index = _mm256_srl_epi32(p, shift);
        const __m256 entry = _mm256_i32gather_ps(table, index, 4);
        const __m256 lv = _mm256_loadu_ps(level + i);
        __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(entry)),
                                   _mm256_cvtps_pd(_mm256_castps256_ps128(lv)));
        __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(entry, 1)),
                                   _mm256_cvtps_pd(_mm256_extractf128_ps(lv, 1)));
        if (!First) {
            lo = _mm256_add_pd(_mm256_loadu_pd(sum + i), lo);
            hi = _mm256_add_pd(_mm256_loadu_pd(sum + i + 4), hi);
        }
        _mm256_storeu_pd(sum + i, lo);
        _mm256_storeu_pd(sum + i + 4, hi);
        p = _mm256_add_epi32(p, step);
    }
    uint32_t rest = phase + increment * static_cast<uint32_t>(i);
    for (; i < count; ++i) {
        const double product = double{table[rest >> tableShift]} * level[i];
        if (First) {
            sum[i] = product;
        } else {
            sum[i] += product;
        }
        rest += increment;
    }
    phase = rest;
}
#endif

}  // namespace

void sumPartials(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                 const uint32_t increment[PartialCount], const float* const level[PartialCount],
                 float* output, int32_t frames) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    double sum[Stretch];
    for (int32_t start = 0; start < frames; start += Stretch) {
        const int32_t count = frames - start < Stretch ? frames - start : Stretch;
        if (avx2) {
            addPartialAvx2<true>(table, tableShift, phase[0], increment[0], level[0] + start, sum,
                                 count);
            for (int32_t k = 1; k < PartialCount; ++k) {
                addPartialAvx2<false>(table, tableShift, phase[k], increment[k], level[k] + start,
                                      sum, count);
            }
        } else {
            addPartial<true>(table, tableShift, phase[0], increment[0], level[0] + start, sum,
                             count);
            for (int32_t k = 1; k < PartialCount; ++k) {
                addPartial<false>(table, tableShift, phase[k], increment[k], level[k] + start, sum,
                                  count);
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            output[start + i] = static_cast<float>(sum[i]);
        }
    }
}
