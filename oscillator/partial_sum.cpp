#include "partial_sum.h"

// Every x86 build we ship has SSE2 (32-bit builds pass -msse2), so the grouped path below is
// always there. 64-bit builds also have an AVX2 form, chosen at run time; it needs the sixteen
// general registers of 64-bit mode for its table indices, and in 32-bit builds it runs no faster
// than SSE2. Windows is left out because its compiler does not keep 32-byte vectors spilled to
// the stack aligned.
#if defined(__SSE2__)
#include <immintrin.h>
#define PARTIAL_SUM_GROUPS 1
#if defined(__x86_64__) && !defined(_WIN32)
#define PARTIAL_SUM_AVX2 1
#endif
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

#ifdef PARTIAL_SUM_GROUPS

// The grouped path keeps the double sums of a group of sixteen samples in vector registers and
// adds the partials one after the other to all of them, so each sample still sums partial 1 to
// 16 in order. The loop is written once; what differs between SSE2 and AVX2 is the vector width
// and the three steps of the `Lanes` classes below. Vectors pass by reference: a 32-byte vector
// by value outside AVX2 code would change the calling convention.
constexpr int32_t GroupFrames = 16;

// Entries are read one by one: on some processors the gather instructions are slower.
struct Sse2Lanes {
    using Doubles = __m128d;
    static constexpr int32_t Width = 2;

    static void entries(const float* table, int32_t tableShift, uint32_t& phase, uint32_t increment,
                        Doubles& out) {
        const float e0 = table[phase >> tableShift];
        phase += increment;
        const float e1 = table[phase >> tableShift];
        phase += increment;
        out = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(e0), _mm_set_ss(e1)));
    }
    static void widen(const float* values, Doubles& out) {
        // Two floats as the low half of a vector; `values` need only be float-aligned.
        out = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(values)));
    }
    static void narrow(const Doubles& sum, float* out) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(sum));
    }
};

#ifdef PARTIAL_SUM_AVX2
#define AVX2_TARGET __attribute__((target("avx2,bmi2")))

struct Avx2Lanes {
    using Doubles = __m256d;
    static constexpr int32_t Width = 4;

    AVX2_TARGET static void entries(const float* table, int32_t tableShift, uint32_t& phase,
                                    uint32_t increment, Doubles& out) {
        const float e0 = table[phase >> tableShift];
        phase += increment;
        const float e1 = table[phase >> tableShift];
        phase += increment;
        const float e2 = table[phase >> tableShift];
        phase += increment;
        const float e3 = table[phase >> tableShift];
        phase += increment;
        out = _mm256_cvtps_pd(_mm_setr_ps(e0, e1, e2, e3));
    }
    AVX2_TARGET static void widen(const float* values, Doubles& out) {
        out = _mm256_cvtps_pd(_mm_loadu_ps(values));
    }
    AVX2_TARGET static void narrow(const Doubles& sum, float* out) {
        _mm_storeu_ps(out, _mm256_cvtpd_ps(sum));
    }
};
#endif

// Adds entry times level of one partial to the group's sums; the first partial starts them.
// Entry and level are floats, so their product in double is exact, as in the rule. Each product
// goes into its sum at once, so that only the sums stay live across the partial.
template <typename Lanes, bool First>
inline void addPartial(const float* table, int32_t tableShift, uint32_t& phase, uint32_t increment,
                       const float* level,
                       typename Lanes::Doubles sum[GroupFrames / Lanes::Width]) {
    uint32_t p = phase;
#pragma GCC unroll 8
    for (int32_t v = 0; v < GroupFrames / Lanes::Width; ++v) {
        typename Lanes::Doubles entries, levels;
        Lanes::entries(table, tableShift, p, increment, entries);
        Lanes::widen(level + Lanes::Width * v, levels);
        if (First) {
            sum[v] = entries * levels;
        } else {
            sum[v] += entries * levels;
        }
    }
    phase = p;
}

// Whole groups only; returns the number of samples written.
template <typename Lanes>
inline int32_t sumGroups(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                         const uint32_t increment[PartialCount],
                         const float* const level[PartialCount], float* output, int32_t frames) {
    constexpr int32_t GroupVectors = GroupFrames / Lanes::Width;
    int32_t i = 0;
    for (; i + GroupFrames <= frames; i += GroupFrames) {
        typename Lanes::Doubles sum[GroupVectors];
        addPartial<Lanes, true>(table, tableShift, phase[0], increment[0], level[0] + i, sum);
        for (int32_t k = 1; k < PartialCount; ++k) {
            addPartial<Lanes, false>(table, tableShift, phase[k], increment[k], level[k] + i, sum);
        }
#pragma GCC unroll 8
        for (int32_t v = 0; v < GroupVectors; ++v) {
            Lanes::narrow(sum[v], output + i + Lanes::Width * v);
        }
    }
    return i;
}

// In 32-bit mode, with eight vector registers, some of the eight SSE2 sums live on the stack;
// that still runs faster than groups of eight samples.
int32_t sumGroupsSse2(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                      const uint32_t increment[PartialCount],
                      const float* const level[PartialCount], float* output, int32_t frames) {
    return sumGroups<Sse2Lanes>(table, tableShift, phase, increment, level, output, frames);
}

#ifdef PARTIAL_SUM_AVX2
// `flatten` inlines the shared loop and the AVX2 steps here, so the loop becomes AVX2 code: the
// steps cannot be inlined into the loop itself, which is built for the baseline processor.
AVX2_TARGET __attribute__((flatten)) int32_t sumGroupsAvx2(const float* table, int32_t tableShift,
                                                           uint32_t phase[PartialCount],
                                                           const uint32_t increment[PartialCount],
                                                           const float* const level[PartialCount],
                                                           float* output, int32_t frames) {
    return sumGroups<Avx2Lanes>(table, tableShift, phase, increment, level, output, frames);
}
#endif

#endif

}  // namespace

void sumPartials(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                 const uint32_t increment[PartialCount], const float* const level[PartialCount],
                 float* output, int32_t frames) {
    int32_t done = 0;
#if defined(PARTIAL_SUM_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    done = avx2 ? sumGroupsAvx2(table, tableShift, phase, increment, level, output, frames)
                : sumGroupsSse2(table, tableShift, phase, increment, level, output, frames);
#elif defined(PARTIAL_SUM_GROUPS)
    done = sumGroupsSse2(table, tableShift, phase, increment, level, output, frames);
#endif
    sumEachSample(table, tableShift, phase, increment, level, output, done, frames);
}
