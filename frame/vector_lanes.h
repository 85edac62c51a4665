// The vector paths of the plug-ins: which instruction sets each build may use, how the processor
// is asked, and the lane types that each module's kernel is written over, once.
//
// The rule, for every build:
// - x86, 32- and 64-bit, Linux and Windows: SSE2 always (the 32-bit toolchains pass -msse2, so
//   every processor these builds run on has it), and AVX2 with FMA and BMI2 where the processor
//   has all three, chosen once at library load. Only the files that a module lists as its AVX2
//   kernel are compiled for AVX2 (add_vector_paths in cmake/vector_paths.cmake), so nothing else
//   in a plug-in can use those instructions on a processor without them. GCC realigns the stack
//   for 32-byte vectors in 32-bit code too, Windows included.
// - Any other processor (aarch64 ...), and any build configured with MODULES_PLAIN_ONLY: each
//   module's plain rule, one sample at a time, and nothing else.
// Every path gives the bits of the plain rule; the choice changes only the speed. CMake decides
// which paths a plug-in has and says so with MODULES_PATH_SSE2 and MODULES_PATH_AVX2.
//
// A kernel file compiled for one set includes this header and writes its loop over `Lanes`;
// the types live in an unnamed namespace, so that each file keeps its own copy, built for its own
// instruction set.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>

#include <cstring>
#endif

// Whether the processor has AVX2, FMA and BMI2. Asks the processor on every call: the modules ask
// once, at library load.
bool processorHasAvx2();

namespace {

// 32-bit x86 code has eight general and eight vector registers, 64-bit code sixteen of each. A
// kernel whose loop needs more values at once than fit takes a leaner shape where registers are
// few; the shape changes only the speed, never the bits.
constexpr bool FewRegisters = sizeof(void*) == 4;

#if defined(__SSE2__)

// Two doubles to a vector. The scalar steps work on the low lane of a vector, so that a chain of
// them stays in vector registers.
struct Sse2Lanes {
    static constexpr int Width = 2;
    using Doubles = __m128d;

    static Doubles broadcast(double value) { return _mm_set1_pd(value); }
    static double first(Doubles value) { return _mm_cvtsd_f64(value); }
    static Doubles load(const double* from) { return _mm_loadu_pd(from); }
    static void store(double* to, Doubles value) { _mm_storeu_pd(to, value); }
    // Width floats, widened; `from` need only be float-aligned.
    static Doubles widen(const float* from) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
    }
    // Width floats, each at the address next() gives, called Width times one after the other,
    // widened. One after the other, each float goes into the vector as soon as it is read: in
    // 32-bit code, with eight general registers, the reads then need no more registers than one
    // sample of the rule does. The floats move as integers, whose inserts take their operand
    // straight from memory.
    template <class Next>
    static Doubles widenInOrder(Next next) {
        const __m128i first = _mm_cvtsi32_si128(bitsAt(next()));
        const __m128i pair = _mm_unpacklo_epi32(first, _mm_cvtsi32_si128(bitsAt(next())));
        return _mm_cvtps_pd(_mm_castsi128_ps(pair));
    }
    static int bitsAt(const float* from) {
        int bits;
        std::memcpy(&bits, from, sizeof bits);
        return bits;
    }
    // Rounded to Width floats.
    static void narrow(float* to, Doubles value) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(_mm_cvtpd_ps(value)));
    }
    static Doubles roundToFloat(Doubles value) { return _mm_cvtps_pd(_mm_cvtpd_ps(value)); }
    static Doubles add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static Doubles min(Doubles a, Doubles b) { return _mm_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm_max_pd(a, b); }
    // a b + c, where a b is exact in double (a product of two floats): fused or not, the same.
    static Doubles addExactProduct(Doubles a, Doubles b, Doubles c) {
        return _mm_add_pd(_mm_mul_pd(a, b), c);
    }
    // {a1, .., b0}: a moved one lane down, b's first lane coming in last.
    static Doubles nextOf(Doubles a, Doubles b) { return _mm_shuffle_pd(a, b, 1); }
    // {p's last lane, c0, ..} and {p's last two lanes, c0, ..}: c moved one or two lanes up.
    static Doubles previousOf(Doubles p, Doubles c) { return _mm_shuffle_pd(p, c, 1); }
    static Doubles twoBeforeOf(Doubles p, Doubles) { return p; }
    // Rounded to float precision by the bits alone, as roundScalarQuickly below.
    static Doubles roundQuickly(Doubles value) {
        const __m128i half = _mm_set1_epi64x(0x10000000);
        const __m128i keep = _mm_set1_epi64x(~0x1fffffffll);
        return _mm_castsi128_pd(_mm_and_si128(_mm_add_epi64(_mm_castpd_si128(value), half), keep));
    }
    // Lanes where a equals b, all bits set; `both` keeps the lanes set in a and b; `allSet` says
    // whether every lane is set.
    static Doubles equal(Doubles a, Doubles b) { return _mm_cmpeq_pd(a, b); }
    static Doubles both(Doubles a, Doubles b) { return _mm_and_pd(a, b); }
    static bool allSet(Doubles mask) { return _mm_movemask_pd(mask) == 3; }

    // Floats, FloatWidth to a vector.
    static constexpr int FloatWidth = 4;
    using Floats = __m128;
    static Floats loadFloats(const float* from) { return _mm_loadu_ps(from); }
    static void storeFloats(float* to, Floats value) { _mm_storeu_ps(to, value); }
    // Infinities and NaNs become zero.
    static Floats finiteOrZero(Floats x) {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 infinity = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
        return _mm_and_ps(x, _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity));
    }
    // A bit for each lane that is neither zero nor NaN.
    static int nonZeroBits(Floats x) {
        const __m128 zero = _mm_setzero_ps();
        return _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(x, zero), _mm_cmpgt_ps(x, zero)));
    }
    static void widenFloats(double* to, Floats x) {
        _mm_storeu_pd(to, _mm_cvtps_pd(x));
        _mm_storeu_pd(to + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    }
    // Bits: those that differ between a and b, those set in either, whether any is set.
    static Floats differentBits(Floats a, Floats b) { return _mm_xor_ps(a, b); }
    static Floats eitherBits(Floats a, Floats b) { return _mm_or_ps(a, b); }
    static bool anyBitSet(Floats x) {
        const __m128i bits = _mm_castps_si128(x);
        return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) != 0xFFFF;
    }

    // One double in the low lane.
    using Scalar = __m128d;
    static Scalar scalar(double value) { return _mm_set_sd(value); }
    static double value(Scalar s) { return _mm_cvtsd_f64(s); }
    static Scalar loadScalar(const double* from) { return _mm_load_sd(from); }
    static void storeScalar(double* to, Scalar s) { _mm_store_sd(to, s); }
    static Scalar subScalar(Scalar a, Scalar b) { return _mm_sub_sd(a, b); }
    static Scalar mulScalar(Scalar a, Scalar b) { return _mm_mul_sd(a, b); }
    // c - a b, where a b is exact in double.
    static Scalar subExactProduct(Scalar a, Scalar b, Scalar c) {
        return _mm_sub_sd(c, _mm_mul_sd(a, b));
    }
    // Rounded to float precision by the bits alone: half a float's last unit added, the bits a
    // float lacks cleared. That is round half away from zero where the conversion rounds half
    // to even, and it ignores the float range; elsewhere the two agree. Two integer steps take
    // less time than the two conversions.
    static Scalar roundScalarQuickly(Scalar s) { return roundQuickly(s); }
};

#endif

#if defined(__AVX2__) && defined(__FMA__)

// Four doubles to a vector; the scalar steps as in SSE2, with a fused multiply-subtract.
struct Avx2Lanes : Sse2Lanes {
    static constexpr int Width = 4;
    using Doubles = __m256d;

    static Doubles broadcast(double value) { return _mm256_set1_pd(value); }
    static double first(Doubles value) { return _mm256_cvtsd_f64(value); }
    static Doubles load(const double* from) { return _mm256_loadu_pd(from); }
    static void store(double* to, Doubles value) { _mm256_storeu_pd(to, value); }
    static Doubles widen(const float* from) { return _mm256_cvtps_pd(_mm_loadu_ps(from)); }
    template <class Next>
    static Doubles widenInOrder(Next next) {
        __m128i entries = _mm_cvtsi32_si128(bitsAt(next()));
        entries = _mm_insert_epi32(entries, bitsAt(next()), 1);
        entries = _mm_insert_epi32(entries, bitsAt(next()), 2);
        entries = _mm_insert_epi32(entries, bitsAt(next()), 3);
        return _mm256_cvtps_pd(_mm_castsi128_ps(entries));
    }
    static void narrow(float* to, Doubles value) { _mm_storeu_ps(to, _mm256_cvtpd_ps(value)); }
    static Doubles roundToFloat(Doubles value) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(value)); }
    static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles min(Doubles a, Doubles b) { return _mm256_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm256_max_pd(a, b); }
    static Doubles addExactProduct(Doubles a, Doubles b, Doubles c) {
        return _mm256_fmadd_pd(a, b, c);
    }
    static Doubles nextOf(Doubles a, Doubles b) {
        return _mm256_shuffle_pd(a, _mm256_permute2f128_pd(a, b, 0x21), 0x5);
    }
    static Doubles previousOf(Doubles p, Doubles c) {
        return _mm256_shuffle_pd(_mm256_permute2f128_pd(p, c, 0x21), c, 0x5);
    }
    static Doubles twoBeforeOf(Doubles p, Doubles c) { return _mm256_permute2f128_pd(p, c, 0x21); }
    static Doubles roundQuickly(Doubles value) {
        const __m256i half = _mm256_set1_epi64x(0x10000000);
        const __m256i keep = _mm256_set1_epi64x(~0x1fffffffll);
        return _mm256_castsi256_pd(
            _mm256_and_si256(_mm256_add_epi64(_mm256_castpd_si256(value), half), keep));
    }
    static Doubles equal(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static Doubles both(Doubles a, Doubles b) { return _mm256_and_pd(a, b); }
    static bool allSet(Doubles mask) { return _mm256_movemask_pd(mask) == 15; }

    static constexpr int FloatWidth = 8;
    using Floats = __m256;
    static Floats loadFloats(const float* from) { return _mm256_loadu_ps(from); }
    static void storeFloats(float* to, Floats value) { _mm256_storeu_ps(to, value); }
    static Floats finiteOrZero(Floats x) {
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7f800000));
        return _mm256_and_ps(x, _mm256_cmp_ps(_mm256_and_ps(x, magnitude), infinity, _CMP_LT_OQ));
    }
    static int nonZeroBits(Floats x) {
        return _mm256_movemask_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_OQ));
    }
    static void widenFloats(double* to, Floats x) {
        _mm256_storeu_pd(to, _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
        _mm256_storeu_pd(to + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
    }
    static Floats differentBits(Floats a, Floats b) { return _mm256_xor_ps(a, b); }
    static Floats eitherBits(Floats a, Floats b) { return _mm256_or_ps(a, b); }
    static bool anyBitSet(Floats x) {
        const __m256i bits = _mm256_castps_si256(x);
        return _mm256_testz_si256(bits, bits) == 0;
    }

    static Scalar subExactProduct(Scalar a, Scalar b, Scalar c) { return _mm_fnmadd_sd(a, b, c); }
};

#endif

}  // namespace
