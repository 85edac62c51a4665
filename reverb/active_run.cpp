// The sample work (active_run_kernel.h) for two instruction sets: the SSE2 that every build may
// assume, and AVX2 with FMA where the processor has them, chosen at run time. Both paths give
// the same bits; the choice changes only the speed. REVERB_BASELINE_ONLY keeps a build to the
// first, so that the tests can load that path too.
#include "active_run.h"

#include <immintrin.h>

#define REVERB_INLINE inline __attribute__((always_inline))

namespace reverb {
namespace {

namespace baseline {

struct Lanes {
    static constexpr int Width = 2;
    using Doubles = __m128d;
    static Doubles broadcast(double value) { return _mm_set1_pd(value); }
    static double first(Doubles value) { return _mm_cvtsd_f64(value); }
    static Doubles loadDoubles(const double* from) { return _mm_loadu_pd(from); }
    static void storeDoubles(double* to, Doubles value) { _mm_storeu_pd(to, value); }
    // Two floats, widened.
    static Doubles loadFloats(const float* from) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
    }
    // Rounded to two floats.
    static void storeFloats(float* to, Doubles value) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(_mm_cvtpd_ps(value)));
    }
    static Doubles roundToFloat(Doubles value) { return _mm_cvtps_pd(_mm_cvtpd_ps(value)); }
    static Doubles add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    // a b + c, for an exact product a b.
    static Doubles addProduct(Doubles a, Doubles b, Doubles c) {
        return _mm_add_pd(_mm_mul_pd(a, b), c);
    }
    // {a1, b0}: a moved one lane down, b's first lane coming in.
    static Doubles shiftIn(Doubles a, Doubles b) { return _mm_shuffle_pd(a, b, 1); }
    // {p1, c0} and {p0, p1}: c moved one or two lanes up, p's last lanes coming in.
    static Doubles shiftBack1(Doubles p, Doubles c) { return _mm_shuffle_pd(p, c, 1); }
    static Doubles shiftBack2(Doubles p, Doubles) { return p; }

    // The filter's chain, plain.
    using Chain = double;
    static constexpr bool Speculates = false;
    static Chain toChain(double value) { return value; }
    static double chainValue(Chain value) { return value; }
    // y2 = (partial - b1 y1) - b2 y2 rounded to float, also stored to *chained.
    static void exact(const double* partial, double* chained, Chain y1, Chain& y2, double b1,
                      double b2) {
        y2 = static_cast<float>(*partial - b1 * y1 - b2 * y2);
        *chained = y2;
    }
    static void speculate(const double* partial, double* chained, Chain y1, Chain& y2,
                          const double* b1, const double* b2) {
        exact(partial, chained, y1, y2, *b1, *b2);
    }
    static bool roundAndGuard(const double*, float*, int32_t) { return false; }

    // The activity rule over four samples: their inputs with non-finite ones as zero, and a bit
    // for each active one.
    static constexpr int32_t FloatWidth = 4;
    using Floats = __m128;
    static int activity(const float* input, const float* output, Floats& x) {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 infinity = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
        const __m128 zero = _mm_setzero_ps();
        x = _mm_loadu_ps(input);
        const __m128 previous = _mm_loadu_ps(output);
        x = _mm_and_ps(x, _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity));
        // Ordered comparisons, so that a NaN output counts as zero.
        const __m128 active =
            _mm_or_ps(_mm_cmpneq_ps(x, zero),
                      _mm_or_ps(_mm_cmplt_ps(previous, zero), _mm_cmpgt_ps(previous, zero)));
        return _mm_movemask_ps(active);
    }
    static void widenAll(const Floats& x, double* to) {
        _mm_storeu_pd(to, _mm_cvtps_pd(x));
        _mm_storeu_pd(to + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    }
    static void storeAll(const Floats& x, float* to) { _mm_storeu_ps(to, x); }
};

#include "active_run_kernel.h"

void process(ReverbState& state, const float* input, float* output, int32_t frames,
             double feedback) {
    processStretches(state, input, output, frames, feedback);
}

}  // namespace baseline

#ifndef REVERB_BASELINE_ONLY
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace wide {

// Rounding to float precision by the bits of a double: add half a float's last unit and clear
// the bits a float lacks. That is round half away from zero where the conversion rounds half to
// even, and it ignores the float range; everywhere else the two agree.
constexpr unsigned long long HalfUnit = 0x10000000;   // bit 28: half of bit 29, a float's last
constexpr unsigned long long BelowUnit = 0x1fffffff;  // bits 0 to 28
alignas(16) const unsigned long long HalfUnits[2] = {HalfUnit, HalfUnit};
alignas(16) const unsigned long long KeepUnits[2] = {~BelowUnit, ~BelowUnit};

struct Lanes {
    static constexpr int Width = 4;
    using Doubles = __m256d;
    static Doubles broadcast(double value) { return _mm256_set1_pd(value); }
    static double first(Doubles value) { return _mm256_cvtsd_f64(value); }
    static Doubles loadDoubles(const double* from) { return _mm256_loadu_pd(from); }
    static void storeDoubles(double* to, Doubles value) { _mm256_storeu_pd(to, value); }
    static Doubles loadFloats(const float* from) { return _mm256_cvtps_pd(_mm_loadu_ps(from)); }
    static void storeFloats(float* to, Doubles value) { _mm_storeu_ps(to, _mm256_cvtpd_ps(value)); }
    static Doubles roundToFloat(Doubles value) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(value)); }
    static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    // a b + c for an exact product a b: fused, it rounds exactly where the sum does.
    static Doubles addProduct(Doubles a, Doubles b, Doubles c) { return _mm256_fmadd_pd(a, b, c); }
    // {a1, a2, a3, b0}.
    static Doubles shiftIn(Doubles a, Doubles b) {
        return _mm256_shuffle_pd(a, _mm256_permute2f128_pd(a, b, 0x21), 0x5);
    }
    // {p3, c0, c1, c2} and {p2, p3, c0, c1}.
    static Doubles shiftBack1(Doubles p, Doubles c) {
        return _mm256_shuffle_pd(_mm256_permute2f128_pd(p, c, 0x21), c, 0x5);
    }
    static Doubles shiftBack2(Doubles p, Doubles c) { return _mm256_permute2f128_pd(p, c, 0x21); }

    // The filter's chain in the low lane of a register, so that no step has to clear the others.
    using Chain = __m128d;
    static constexpr bool Speculates = true;
    static Chain toChain(double value) { return _mm_set1_pd(value); }
    static double chainValue(Chain value) { return _mm_cvtsd_f64(value); }
    // y2 = (partial - b1 y1) - b2 y2 rounded to float, also stored to *chained. b1 and y1 are
    // floats, so their product is exact in double and the fused form rounds exactly where a
    // multiply and a subtraction would.
    static void exact(const double* partial, double* chained, Chain y1, Chain& y2, double b1,
                      double b2) {
        const Chain v = _mm_sub_sd(_mm_fnmadd_sd(y1, _mm_set_sd(b1), _mm_load_sd(partial)),
                                   _mm_mul_sd(y2, _mm_set_sd(b2)));
        y2 = _mm_cvtss_sd(v, _mm_cvtsd_ss(_mm_castpd_ps(v), v));
        _mm_store_sd(chained, y2);
    }
    // The same with the quick rounding, storing v before it. Written out, so that the chain runs
    // through registers only: y1 -> fused multiply-subtract -> subtract -> add -> and.
    static void speculate(const double* partial, double* chained, Chain y1, Chain& y2,
                          const double* b1, const double* b2) {
        Chain v;
        Chain t;
        __asm__(
            "vmovsd %[partial], %[v]\n\t"
            "vfnmadd231sd %[b1], %[y1], %[v]\n\t"
            "vmulsd %[b2], %[y2], %[t]\n\t"
            "vsubsd %[t], %[v], %[v]\n\t"
            "vmovsd %[v], %[chained]\n\t"
            "vpaddq %[half], %[v], %[t]\n\t"
            "vpand %[keep], %[t], %[y2]"
            : [v] "=&x"(v), [t] "=&x"(t), [y2] "+x"(y2), [chained] "=m"(*chained)
            : [partial] "m"(*partial), [y1] "x"(y1), [b1] "m"(*b1), [b2] "m"(*b2),
              [half] "m"(HalfUnits), [keep] "m"(KeepUnits));
    }

    // out[i] = v[i] rounded to float and through the denormal guard, for every i; true if the
    // quick rounding gave the same for all of them.
    static bool roundAndGuard(const double* v, float* out, int32_t count) {
        const __m256i half = _mm256_set1_epi64x(HalfUnit);
        const __m256i keep = _mm256_set1_epi64x(~BelowUnit);
        const Doubles guard = broadcast(reverb::GuardOffset);
        __m256i same = _mm256_set1_epi64x(-1);
        int32_t i = 0;
        for (; i + Width <= count; i += Width) {
            const Doubles value = loadDoubles(v + i);
            const Doubles y = roundToFloat(value);
            const __m256i quick =
                _mm256_and_si256(_mm256_add_epi64(_mm256_castpd_si256(value), half), keep);
            same = _mm256_and_si256(same, _mm256_cmpeq_epi64(quick, _mm256_castpd_si256(y)));
            storeFloats(out + i, _mm256_sub_pd(_mm256_add_pd(y, guard), guard));
        }
        bool right = _mm256_movemask_pd(_mm256_castsi256_pd(same)) == 15;
        for (; i < count; ++i) {
            const double y = static_cast<float>(v[i]);
            const auto quick =
                (__builtin_bit_cast(unsigned long long, v[i]) + HalfUnit) & ~BelowUnit;
            right = right && quick == __builtin_bit_cast(unsigned long long, y);
            out[i] = static_cast<float>((y + reverb::GuardOffset) - reverb::GuardOffset);
        }
        return right;
    }

    // The activity rule over eight samples, as in the baseline.
    static constexpr int32_t FloatWidth = 8;
    using Floats = __m256;
    static int activity(const float* input, const float* output, Floats& x) {
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7f800000));
        const __m256 zero = _mm256_setzero_ps();
        x = _mm256_loadu_ps(input);
        const __m256 previous = _mm256_loadu_ps(output);
        x = _mm256_and_ps(x, _mm256_cmp_ps(_mm256_and_ps(x, magnitude), infinity, _CMP_LT_OQ));
        const __m256 active = _mm256_or_ps(_mm256_cmp_ps(x, zero, _CMP_NEQ_OQ),
                                           _mm256_cmp_ps(previous, zero, _CMP_NEQ_OQ));
        return _mm256_movemask_ps(active);
    }
    static void widenAll(const Floats& x, double* to) {
        storeDoubles(to, _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
        storeDoubles(to + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
    }
    static void storeAll(const Floats& x, float* to) { _mm256_storeu_ps(to, x); }
};

#include "active_run_kernel.h"

void process(ReverbState& state, const float* input, float* output, int32_t frames,
             double feedback) {
    processStretches(state, input, output, frames, feedback);
}

}  // namespace wide

#pragma GCC pop_options
#endif

}  // namespace

void processSamples(ReverbState& state, const float* input, float* output, int32_t frames,
                    double feedback) {
#ifndef REVERB_BASELINE_ONLY
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        wide::process(state, input, output, frames, feedback);
        return;
    }
#endif
    baseline::process(state, input, output, frames, feedback);
}

}  // namespace reverb
