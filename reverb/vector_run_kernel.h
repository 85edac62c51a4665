// The reverb's vector path, written once over a lanes type (frame/vector_lanes.h); each
// vector_run_*.cpp instantiates it for its instruction set. It gives exactly the bits of the rule
// in reverb_rule.cpp; only the order of independent work differs:
// - A stretch of samples has its activity settled and its active inputs gathered first: skipped
//   samples freeze the state, so the active ones form one stream.
// - Comb stage: inside a line the nearest dependency is L >= 261 samples away, so over a segment
//   of fewer samples every slot is read before it is written, and a run of slots without a wrap
//   is a plain loop across samples, a vector at a time. Lines go in order 0 to 11, each adding
//   its slots' old values to the segment's sums, so every tap sum runs in line order. Sample n's
//   tap is the slot sample n + 1 overwrites; the last sample's is read from the next segment.
// - Filter: a1 x(n) + a2 x(n-1) + a3 x(n-2) is formed for a segment at once; only
//   "- b1 y(n-1) - b2 y(n-2)" and the rounding of y(n) run from sample to sample. That chain runs
//   in four parts between the comb lines of the next segment, overlapping their work, and it
//   rounds quickly (Lanes::roundScalarQuickly). The quick rounding differs from the conversion
//   only at exact ties and outside the float range, so each segment's values are checked, and a
//   segment where any differs runs its chain again the plain way.
// - The samples left over after the last whole segment take the rule itself (activeStep).
#pragma once

#include "reverb_rule.h"
#include "vector_lanes.h"

namespace reverb {
namespace {

template <class Lanes>
struct VectorRun {
    using Doubles = typename Lanes::Doubles;
    using Scalar = typename Lanes::Scalar;

    static constexpr int32_t ScanSpan = 512;  // samples whose activity is settled together
    static constexpr int32_t Vectors = 4;
    static constexpr int32_t Segment = Vectors * Lanes::Width;
    static_assert(Segment < COMB_LENGTHS[COMB_COUNT - 1], "a segment would write a slot twice");

    // Held within the float range before rounding, as narrow() does.
    static Doubles limited(Doubles value) {
        constexpr double largest = std::numeric_limits<float>::max();
        return Lanes::min(Lanes::max(value, Lanes::broadcast(-largest)), Lanes::broadcast(largest));
    }

    // `count` slots from `slots` against samples x[0 ..]: each becomes (x + slot) m, its old
    // value going to olds[].
    static void combStretch(float* slots, const double* x, double* olds, int32_t count, Doubles m,
                            double feedback) {
        int32_t j = 0;
        for (; j + Lanes::Width <= count; j += Lanes::Width) {
            const Doubles old = Lanes::widen(slots + j);
            Lanes::narrow(slots + j, limited(Lanes::mul(Lanes::add(Lanes::load(x + j), old), m)));
            Lanes::store(olds + j, old);
        }
        for (; j < count; ++j) {
            olds[j] = slots[j];
            slots[j] = narrow((x[j] + olds[j]) * feedback);
        }
    }

    // The filter's output history: at a segment's start and after every second step, `newer`
    // holds y(n-1) and `older` y(n-2).
    struct Chain {
        Scalar newer, older;
    };

    // The rest of the filter's state during a run, and the segment whose chain is due.
    struct FilterRun {
        Doubles a1, a2, a3;  // in every lane
        Scalar b1, b2;
        // The latest mixes, the newest in the last lane of `newer`: x(n-1), x(n-2), x(n-3) of
        // the next sample.
        Doubles older, newer;
        double partial[Segment];  // a1 x(n) + a2 x(n-1) + a3 x(n-2) of the due segment
        double chained[Segment];  // its v(n) before rounding; y(n) once run the plain way
        double start1, start2;    // y(n-1) and y(n-2) before it
        float* out;               // where its outputs go
        bool due;
    };

    // Steps from .. to - 1 of the due segment, rounding quickly. The history in locals, so that
    // the chain runs through registers only.
    static void chainSteps(FilterRun& f, Chain& c, int32_t from, int32_t to) {
        const Scalar b1 = f.b1;
        const Scalar b2 = f.b2;
        Scalar newer = c.newer;
        Scalar older = c.older;
        const auto step = [&f, b1, b2](int32_t i, Scalar y1, Scalar& y2) {
            const Scalar v =
                Lanes::subScalar(Lanes::subExactProduct(b1, y1, Lanes::loadScalar(f.partial + i)),
                                 Lanes::mulScalar(b2, y2));
            Lanes::storeScalar(f.chained + i, v);
            y2 = Lanes::roundScalarQuickly(v);
        };
        for (int32_t i = from; i < to; i += 2) {
            step(i, newer, older);
            step(i + 1, older, newer);
        }
        c.newer = newer;
        c.older = older;
    }

    // The due segment's outputs, through the guard; its chain again the plain way where the
    // quick rounding was wrong for any sample.
    static void finishSegment(FilterRun& f, Chain& c) {
        const Doubles guard = Lanes::broadcast(GuardOffset);
        Doubles right = Lanes::equal(guard, guard);
        for (int32_t i = 0; i < Segment; i += Lanes::Width) {
            const Doubles v = Lanes::load(f.chained + i);
            const Doubles y = Lanes::roundToFloat(v);
            right = Lanes::both(right, Lanes::equal(Lanes::roundQuickly(v), y));
            Lanes::narrow(f.out + i, guarded(y, guard));
        }
        if (!Lanes::allSet(right)) {
            double y1 = f.start1;
            double y2 = f.start2;
            const double b1 = Lanes::value(f.b1);
            const double b2 = Lanes::value(f.b2);
            for (int32_t i = 0; i < Segment; ++i) {
                const float y = narrow(f.partial[i] - b1 * y1 - b2 * y2);
                f.out[i] = guardDenormal(y);
                y2 = y1;
                y1 = y;
            }
            c.newer = Lanes::scalar(y1);
            c.older = Lanes::scalar(y2);
        }
        f.due = false;
    }

    static void makeDue(FilterRun& f, const Chain& c, float* out) {
        f.start1 = Lanes::value(c.newer);
        f.start2 = Lanes::value(c.older);
        f.out = out;
        f.due = true;
    }

    // The mixes and filter input sums of a segment from the sums of its slots' old values.
    // Sample i's tap is slot i + 1's, so the last sample's is not known yet: completeSegment
    // finishes it.
    static void mixSegment(FilterRun& f, const Doubles* sums) {
        const Doubles gain = Lanes::broadcast(TapGain);
        Doubles mixes[Vectors];
        for (int32_t v = 0; v < Vectors; ++v) {
            const Doubles next = v + 1 < Vectors ? sums[v + 1] : Lanes::broadcast(0.0);
            mixes[v] = Lanes::roundToFloat(limited(Lanes::mul(gain, Lanes::nextOf(sums[v], next))));
        }
        for (int32_t v = 0; v < Vectors; ++v) {
            // Coefficients and mixes are floats, so every product is exact.
            const Doubles previous = v > 0 ? mixes[v - 1] : f.newer;
            const Doubles second = Lanes::mul(f.a2, Lanes::previousOf(previous, mixes[v]));
            const Doubles two = Lanes::addExactProduct(f.a1, mixes[v], second);
            Lanes::store(f.partial + v * Lanes::Width,
                         Lanes::addExactProduct(f.a3, Lanes::twoBeforeOf(previous, mixes[v]), two));
        }
        f.older = mixes[Vectors - 2];
        f.newer = mixes[Vectors - 1];
    }

    // The latest mixes as an array, the newest last.
    static void historyOf(const FilterRun& f, double* history) {
        Lanes::store(history, f.older);
        Lanes::store(history + Lanes::Width, f.newer);
    }

    // The last sample of the due segment, from its tap.
    static void completeSegment(FilterRun& f, double tap) {
        double x[2 * Lanes::Width];
        historyOf(f, x);
        double* const x0 = x + 2 * Lanes::Width - 1;
        *x0 = narrow(static_cast<double>(TapGain) * tap);
        f.partial[Segment - 1] =
            Lanes::first(f.a1) * x0[0] + Lanes::first(f.a2) * x0[-1] + Lanes::first(f.a3) * x0[-2];
        f.newer = Lanes::load(x + Lanes::Width);
    }

    // The comb stage over one segment, the tap sums in registers, with the due segment's chain
    // in four parts between the lines; then the due segment's outputs and this one's mixes.
    static void combSegment(ReverbState& s, float** at, const double* x, Doubles m, double feedback,
                            FilterRun& f, Chain& c) {
        Doubles sums[Vectors];
        const bool chainDue = f.due;
#pragma GCC unroll 12
        for (int32_t line = 0; line < COMB_COUNT; ++line) {
            float* const slots = s.combLines[line];
            float* const end = slots + COMB_LENGTHS[line];
            float* pos = at[line];
            if (pos + Segment <= end) {
                for (int32_t v = 0; v < Vectors; ++v) {
                    float* const slot = pos + v * Lanes::Width;
                    const Doubles old = Lanes::widen(slot);
                    const Doubles fed = Lanes::add(Lanes::load(x + v * Lanes::Width), old);
                    Lanes::narrow(slot, limited(Lanes::mul(fed, m)));
                    sums[v] = line == 0 ? old : Lanes::add(sums[v], old);
                }
                pos += Segment;
                pos = pos == end ? slots : pos;
            } else {
                // The line wraps inside the segment: its two parts, their old values set apart.
                double olds[Segment];
                const int32_t toEnd = static_cast<int32_t>(end - pos);
                combStretch(pos, x, olds, toEnd, m, feedback);
                combStretch(slots, x + toEnd, olds + toEnd, Segment - toEnd, m, feedback);
                for (int32_t v = 0; v < Vectors; ++v) {
                    const Doubles old = Lanes::load(olds + v * Lanes::Width);
                    sums[v] = line == 0 ? old : Lanes::add(sums[v], old);
                }
                pos = slots + (Segment - toEnd);
            }
            at[line] = pos;
            if (chainDue && line % 3 == 2) {
                if (line == COMB_COUNT - 1) {
                    completeSegment(f, Lanes::first(sums[0]));
                }
                const int32_t first = line / 3 * (Segment / 4);
                chainSteps(f, c, first, first + Segment / 4);
            }
        }
        if (chainDue) {
            finishSegment(f, c);
        }
        mixSegment(f, sums);
    }

    // The sum of the slots where the lines stand, in line order: the tap of the sample before.
    static double tapAt(float* const* at) {
        double sum = *at[0];
        for (int32_t line = 1; line < COMB_COUNT; ++line) {
            sum += *at[line];
        }
        return sum;
    }

    // `count` active samples (count > 0) whose inputs are in feed[]; their outputs, after the
    // guard, go to results[].
    static void runActive(ReverbState& s, const double* feed, float* results, int32_t count,
                          double feedback) {
        const int32_t whole = count - count % Segment;
        if (whole > 0) {
            FilterRun f;
            f.a1 = Lanes::broadcast(s.a1);
            f.a2 = Lanes::broadcast(s.a2);
            f.a3 = Lanes::broadcast(s.a3);
            f.b1 = Lanes::scalar(s.b1);
            f.b2 = Lanes::scalar(s.b2);
            double x[2 * Lanes::Width] = {};
            x[2 * Lanes::Width - 3] = s.x2;
            x[2 * Lanes::Width - 2] = s.x1;
            x[2 * Lanes::Width - 1] = s.x0;
            f.older = Lanes::load(x);
            f.newer = Lanes::load(x + Lanes::Width);
            f.due = false;
            Chain c{Lanes::scalar(s.y1), Lanes::scalar(s.y2)};
            // Where the lines stand, as pointers that the stores to the lines cannot change.
            float* at[COMB_COUNT];
            for (int32_t line = 0; line < COMB_COUNT; ++line) {
                at[line] = s.combLines[line] + s.combPos[line];
            }
            const Doubles m = Lanes::broadcast(feedback);
            for (int32_t start = 0; start < whole; start += Segment) {
                combSegment(s, at, feed + start, m, feedback, f, c);
                makeDue(f, c, results + start);
            }
            completeSegment(f, tapAt(at));
            chainSteps(f, c, 0, Segment);
            finishSegment(f, c);

            for (int32_t line = 0; line < COMB_COUNT; ++line) {
                s.combPos[line] = static_cast<int16_t>(at[line] - s.combLines[line]);
            }
            historyOf(f, x);
            s.x0 = static_cast<float>(x[2 * Lanes::Width - 1]);
            s.x1 = static_cast<float>(x[2 * Lanes::Width - 2]);
            s.x2 = static_cast<float>(x[2 * Lanes::Width - 3]);
            s.mix = s.x0;
            s.y1 = static_cast<float>(Lanes::value(c.newer));
            s.y2 = static_cast<float>(Lanes::value(c.older));
        }
        for (int32_t i = whole; i < count; ++i) {
            results[i] = guardDenormal(activeStep(s, static_cast<float>(feed[i]), feedback));
        }
        s.heldOutput = results[count - 1];
    }

    // The activity rule from sample i on, a vector of samples at a time while a whole one is
    // left: gathers the active samples' inputs into feed[] and returns their number.
    static int32_t gatherActive(const float* input, const float* output, int32_t count,
                                double* feed, int32_t& i) {
        constexpr int32_t Width = Lanes::FloatWidth;
        constexpr int AllActive = (1 << Width) - 1;
        int32_t gathered = 0;
        for (; i + Width <= count; i += Width) {
            const auto x = Lanes::finiteOrZero(Lanes::loadFloats(input + i));
            const int bits =
                Lanes::nonZeroBits(x) | Lanes::nonZeroBits(Lanes::loadFloats(output + i));
            if (bits == AllActive) {
                Lanes::widenFloats(feed + gathered, x);
                gathered += Width;
            } else if (bits != 0) {
                float lanes[Width];
                Lanes::storeFloats(lanes, x);
                for (int32_t lane = 0; lane < Width; ++lane) {
                    feed[gathered] = lanes[lane];
                    gathered += (bits >> lane) & 1;
                }
            }
        }
        return gathered;
    }

    // Every sample of a call, a stretch at a time: its activity settled and its active inputs
    // gathered before any of its outputs is written, so input and output may share a buffer.
    static void process(ReverbState& s, const float* input, float* output, int32_t frames,
                        double feedback) {
        double feed[ScanSpan];
        float results[ScanSpan];
        for (int32_t start = 0; start < frames; start += ScanSpan) {
            const int32_t count = frames - start < ScanSpan ? frames - start : ScanSpan;
            const float* const in = input + start;
            float* const out = output + start;
            int32_t i = 0;
            int32_t gathered = gatherActive(in, out, count, feed, i);
            for (; i < count; ++i) {
                feed[gathered] = finiteOrZero(in[i]);
                gathered += isActive(in[i], out[i]);
            }
            if (gathered == count) {
                runActive(s, feed, out, count, feedback);
                continue;
            }
            // Skipped samples repeat the last output, which the guard leaves as it is. The
            // outputs are not written yet, so the activity reads as it did.
            float held = guardDenormal(s.heldOutput);
            if (gathered > 0) {
                runActive(s, feed, results, gathered, feedback);
            }
            int32_t next = 0;
            for (i = 0; i < count; ++i) {
                if (isActive(in[i], out[i])) {
                    held = results[next++];
                }
                out[i] = held;
            }
            s.heldOutput = held;
        }
    }
};

}  // namespace
}  // namespace reverb
