// The reverb's sample work, written once for every instruction set: active_run.cpp includes this
// file once per set, each time inside a namespace of its own that first defines `Lanes`, the
// vector operations of that set (see there). No include guard, on purpose.
//
// The work gives exactly the bits of the per-sample rules; only the order in which independent
// operations run differs:
// - The activity of the samples of a stretch is settled first and the active samples' inputs
//   gathered: skipped samples freeze the state, so the active ones form one stream.
// - Comb stage: each line is w(n) = m (x(n) + w(n - L)) counted in active samples, and its tap for
//   sample n is the slot that sample n + 1 will overwrite, that is the value the slot held before.
//   Inside a line the nearest dependency is L >= 261 samples away, so over a segment shorter than
//   that every slot is read before it is written, and a stretch of slots without a wrap is a
//   plain loop across samples, a vector of samples at a time. Lines are taken in order 0 to 11,
//   each adding its slots' old values to the sums of the segment, so every tap sum runs in line
//   order and starts from line 0's tap itself. The tap of a segment's last sample is the old
//   value of the next segment's first slots; it is taken from there, or read at the end of a
//   run.
// - Filter: a1 x(n) + a2 x(n-1) + a3 x(n-2) needs no filter output and is formed for a segment at
//   once; only "- b1 y(n-1) - b2 y(n-2)" and the rounding of y(n) to float run from sample to
//   sample. That chain for one segment runs in four parts between the comb lines of the next, so
//   that it overlaps the comb work instead of following it.
// - Where Lanes::Speculates, the chain rounds y(n) to float precision with two integer operations
//   on its bits, which takes less time than the conversions. That agrees with the conversion
//   except at exact ties and outside the normal floats, so a segment's values are compared with
//   the conversion's afterwards, and a segment where any differs runs its chain again the plain
//   way.
// - The denormal guard and the output stores run for a segment at once after its chain.

// Samples whose activity is settled together; the stretch's buffers live on the stack.
constexpr int32_t ScanSpan = 512;
// Active samples per segment: four vectors.
constexpr int32_t Vectors = 4;
constexpr int32_t Segment = Vectors * Lanes::Width;
constexpr int32_t SegmentLimit = 261;  // the shortest loop: no slot is written twice below it
static_assert(Segment < SegmentLimit, "a segment would write a slot twice");

using Doubles = typename Lanes::Doubles;

// `count` consecutive slots against samples x[0 ..]: each slot becomes (x + slot) * m, rounded,
// and its old value goes to olds[].
REVERB_INLINE void combStretch(float* slots, const double* x, double* olds, int32_t count,
                               Doubles m, double feedback) {
    int32_t j = 0;
    for (; j + Lanes::Width <= count; j += Lanes::Width) {
        const Doubles old = Lanes::loadFloats(slots + j);
        Lanes::storeFloats(slots + j, Lanes::mul(Lanes::add(Lanes::loadDoubles(x + j), old), m));
        Lanes::storeDoubles(olds + j, old);
    }
    for (; j < count; ++j) {
        const double old = slots[j];
        slots[j] = static_cast<float>((x[j] + old) * feedback);
        olds[j] = old;
    }
}

// One line over `count` samples (0 < count < SegmentLimit) from its position, which it advances.
// olds[r] receives the old value of the r-th slot from the position, r = 0 .. count - 1; the slot
// at the new position holds the tap of the last sample.
REVERB_INLINE void combLine(float* slots, int16_t& position, int32_t length, const double* x,
                            double* olds, int32_t count, Doubles m, double feedback) {
    const int32_t pos = position;
    const int32_t toEnd = length - pos;
    int32_t next;
    if (count < toEnd) {
        combStretch(slots + pos, x, olds, count, m, feedback);
        next = pos + count;
    } else {
        combStretch(slots + pos, x, olds, toEnd, m, feedback);
        next = count - toEnd;
        combStretch(slots, x + toEnd, olds + toEnd, next, m, feedback);
    }
    position = static_cast<int16_t>(next);
}

// The filter's output history, kept apart from the arrays below so that it stays in registers.
// The two take turns: at the start of a segment, and after every second step, `newer` holds
// y(n-1) and `older` y(n-2). Floats, held widened.
struct Chain {
    typename Lanes::Chain newer, older;
};

// The rest of the filter's state while a run is under way, and the segment whose chain is due.
struct FilterRun {
    Doubles c1, c2, c3;  // a1, a2, a3 in every lane
    double b1, b2;
    // The latest mixes, the newest in the last lane of `newer`: the filter's x(n-1), x(n-2) and
    // x(n-3) for the next sample. Floats, held widened.
    Doubles older, newer;
    // a1 x(n) + a2 x(n-1) + a3 x(n-2) of the segment whose chain is due.
    double partial[Segment];
    // What the chain gives for that segment: v(n) where the chain speculates, else y(n).
    double chained[Segment];
    double start1, start2;  // the chain's output history before that segment
    float* out;             // where its outputs go
    int32_t count;          // its samples; 0 when none is due
};

// Steps from .. to - 1 of the due segment: the plain way, or where the chain speculates,
// quickly.
template <bool Quick>
REVERB_INLINE void chainSteps(FilterRun& f, Chain& c, int32_t from, int32_t to) {
    auto step = [&f](int32_t i, typename Lanes::Chain y1, typename Lanes::Chain& y2) {
        if (Quick) {
            Lanes::speculate(f.partial + i, f.chained + i, y1, y2, &f.b1, &f.b2);
        } else {
            Lanes::exact(f.partial + i, f.chained + i, y1, y2, f.b1, f.b2);
        }
    };
    int32_t i = from;
    for (; i + 1 < to; i += 2) {
        step(i, c.newer, c.older);
        step(i + 1, c.older, c.newer);
    }
    if (i < to) {
        step(i, c.newer, c.older);
        const typename Lanes::Chain newest = c.older;
        c.older = c.newer;
        c.newer = newest;
    }
}

REVERB_INLINE void chainSteps(FilterRun& f, Chain& c, int32_t from, int32_t to) {
    chainSteps<Lanes::Speculates>(f, c, from, to);
}

// out[i] = y[i] through the denormal guard, for every i.
REVERB_INLINE void guardAll(const double* y, float* out, int32_t count) {
    const Doubles guard = Lanes::broadcast(reverb::GuardOffset);
    int32_t i = 0;
    for (; i + Lanes::Width <= count; i += Lanes::Width) {
        Lanes::storeFloats(out + i,
                           Lanes::sub(Lanes::add(Lanes::loadDoubles(y + i), guard), guard));
    }
    for (; i < count; ++i) {
        out[i] = static_cast<float>((y[i] + reverb::GuardOffset) - reverb::GuardOffset);
    }
}

// The due segment's outputs from its chain, through the guard. Where the chain speculates, they
// are checked, and if any value needs it the chain runs again the plain way and they are
// written again.
REVERB_INLINE void finishSegment(FilterRun& f, Chain& c) {
    if (!Lanes::Speculates) {
        guardAll(f.chained, f.out, f.count);
    } else if (!Lanes::roundAndGuard(f.chained, f.out, f.count)) {
        c.newer = Lanes::toChain(f.start1);
        c.older = Lanes::toChain(f.start2);
        chainSteps<false>(f, c, 0, f.count);
        guardAll(f.chained, f.out, f.count);
    }
    f.count = 0;
}

// Makes the segment whose sums of a1 x(n) + a2 x(n-1) + a3 x(n-2) are in `partial` the due one.
REVERB_INLINE void makeDue(FilterRun& f, const Chain& c, float* out, int32_t count) {
    f.start1 = Lanes::chainValue(c.newer);
    f.start2 = Lanes::chainValue(c.older);
    f.out = out;
    f.count = count;
}

// The latest mixes as an array, the newest last.
REVERB_INLINE void historyOf(const FilterRun& f, double* history) {
    Lanes::storeDoubles(history, f.older);
    Lanes::storeDoubles(history + Lanes::Width, f.newer);
}

// The mixes and filter input sums of a full segment from the tap sums of its slots r = 0 ..
// Segment - 1. Sample i's tap is slot i + 1's, so the last sample's is not known yet: its mix
// and input sum are completed by completeSegment once the next slot is read.
REVERB_INLINE void mixSegment(FilterRun& f, const Doubles* sums) {
    const Doubles gain = Lanes::broadcast(reverb::TapGain);
    Doubles mixes[Vectors];
    for (int32_t v = 0; v < Vectors; ++v) {
        const Doubles next = v + 1 < Vectors ? sums[v + 1] : Lanes::broadcast(0.0);
        mixes[v] = Lanes::roundToFloat(Lanes::mul(gain, Lanes::shiftIn(sums[v], next)));
    }
    for (int32_t v = 0; v < Vectors; ++v) {
        // (a1 x(n) + a2 x(n-1)) + a3 x(n-2); coefficients and mixes are floats, so every product
        // is exact.
        const Doubles previous = v > 0 ? mixes[v - 1] : f.newer;
        const Doubles before = Lanes::mul(f.c2, Lanes::shiftBack1(previous, mixes[v]));
        const Doubles two = Lanes::addProduct(f.c1, mixes[v], before);
        Lanes::storeDoubles(f.partial + v * Lanes::Width,
                            Lanes::addProduct(f.c3, Lanes::shiftBack2(previous, mixes[v]), two));
    }
    f.older = mixes[Vectors - 2];
    f.newer = mixes[Vectors - 1];
}

// The last sample of the due full segment, from its tap.
REVERB_INLINE void completeSegment(FilterRun& f, double tap) {
    double history[2 * Lanes::Width];
    historyOf(f, history);
    double* const mix = history + 2 * Lanes::Width - 1;
    *mix = static_cast<float>(static_cast<double>(reverb::TapGain) * tap);
    f.partial[Segment - 1] =
        Lanes::first(f.c1) * mix[0] + Lanes::first(f.c2) * mix[-1] + Lanes::first(f.c3) * mix[-2];
    f.newer = Lanes::loadDoubles(history + Lanes::Width);
}

// The mixes and filter input sums of `count` samples (0 < count < Segment) whose taps are
// taps[1 .. count], one at a time.
REVERB_INLINE void mixFew(FilterRun& f, const double* taps, int32_t count) {
    constexpr int32_t Kept = 2 * Lanes::Width;
    double mixes[Kept + Segment];
    historyOf(f, mixes);
    const double a1 = Lanes::first(f.c1);
    const double a2 = Lanes::first(f.c2);
    const double a3 = Lanes::first(f.c3);
    double before = mixes[Kept - 1];
    double older = mixes[Kept - 2];
    for (int32_t i = 0; i < count; ++i) {
        const double now = static_cast<float>(static_cast<double>(reverb::TapGain) * taps[1 + i]);
        f.partial[i] = a1 * now + a2 * before + a3 * older;
        mixes[Kept + i] = now;
        older = before;
        before = now;
    }
    f.older = Lanes::loadDoubles(mixes + count);
    f.newer = Lanes::loadDoubles(mixes + count + Lanes::Width);
}

// Each line's slot at its position.
struct Cursors {
    float* at[COMB_COUNT];
};

// The sum of the twelve slots at the lines' positions, in line order: the tap of the last sample
// before them.
REVERB_INLINE double tapAt(const Cursors& cursors) {
    double sum = *cursors.at[0];
    for (int32_t line = 1; line < COMB_COUNT; ++line) {
        sum += *cursors.at[line];
    }
    return sum;
}

// The comb stage over one full segment, the tap sums kept in registers, with the due segment's
// chain in four parts between the lines; then the due segment's outputs and this segment's
// mixes. Slot r = 0 of the segment holds the due segment's last tap.
REVERB_INLINE void combSegment(float (*lines)[COMB_CAPACITY], Cursors& cursors, const double* x,
                               Doubles m, double feedback, FilterRun& f, Chain& c) {
    Doubles sums[Vectors];
    const bool chainDue = f.count > 0;
#pragma GCC unroll 12
    for (int32_t line = 0; line < COMB_COUNT; ++line) {
        float* const slots = lines[line];
        float* const end = slots + COMB_LENGTHS[line];
        float* at = cursors.at[line];
        if (at + Segment <= end) {
            for (int32_t v = 0; v < Vectors; ++v) {
                const Doubles old = Lanes::loadFloats(at + v * Lanes::Width);
                const Doubles fed = Lanes::add(Lanes::loadDoubles(x + v * Lanes::Width), old);
                Lanes::storeFloats(at + v * Lanes::Width, Lanes::mul(fed, m));
                sums[v] = line == 0 ? old : Lanes::add(sums[v], old);
            }
            at += Segment;
            at = at == end ? slots : at;
        } else {
            // The line wraps inside the segment: the general path, its old values set apart.
            double olds[Segment];
            int16_t position = static_cast<int16_t>(at - slots);
            combLine(slots, position, COMB_LENGTHS[line], x, olds, Segment, m, feedback);
            for (int32_t v = 0; v < Vectors; ++v) {
                const Doubles old = Lanes::loadDoubles(olds + v * Lanes::Width);
                sums[v] = line == 0 ? old : Lanes::add(sums[v], old);
            }
            at = slots + position;
        }
        cursors.at[line] = at;
        if (chainDue && line % 3 == 2) {
            const int32_t first = line / 3 * (Segment / 4);
            if (line == COMB_COUNT - 1) {
                completeSegment(f, Lanes::first(sums[0]));
            }
            chainSteps(f, c, first, first + Segment / 4);
        }
    }
    if (chainDue) {
        finishSegment(f, c);
    }
    mixSegment(f, sums);
}

// The last few samples of a run (0 < count < Segment). Gives their taps in taps[1 .. count], and
// in taps[0] that of the sample before them.
REVERB_INLINE void combFew(float (*lines)[COMB_CAPACITY], Cursors& cursors, const double* x,
                           int32_t count, Doubles m, double feedback, double* taps) {
    double olds[Segment];
    for (int32_t line = 0; line < COMB_COUNT; ++line) {
        float* const slots = lines[line];
        int16_t position = static_cast<int16_t>(cursors.at[line] - slots);
        combLine(slots, position, COMB_LENGTHS[line], x, olds, count, m, feedback);
        cursors.at[line] = slots + position;
        for (int32_t r = 0; r < count; ++r) {
            taps[r] = line == 0 ? olds[r] : taps[r] + olds[r];
        }
    }
    taps[count] = tapAt(cursors);
}

// The comb stage, mixes, filter and guard over `count` active samples (count > 0). `feed` holds
// their inputs; `results` receives their outputs.
REVERB_INLINE void runActive(ReverbState& state, const double* feed, float* results, int32_t count,
                             double feedback) {
    const Doubles m = Lanes::broadcast(feedback);
    Chain c{Lanes::toChain(state.y1), Lanes::toChain(state.y2)};
    FilterRun f;
    f.b1 = state.b1;
    f.b2 = state.b2;
    f.c1 = Lanes::broadcast(state.a1);
    f.c2 = Lanes::broadcast(state.a2);
    f.c3 = Lanes::broadcast(state.a3);
    {
        double history[2 * Lanes::Width] = {};
        history[2 * Lanes::Width - 3] = state.x2;
        history[2 * Lanes::Width - 2] = state.x1;
        history[2 * Lanes::Width - 1] = state.x0;
        f.older = Lanes::loadDoubles(history);
        f.newer = Lanes::loadDoubles(history + Lanes::Width);
    }
    f.count = 0;
    // The lines' positions as pointers, in a copy which the stores to the lines cannot be taken
    // to change.
    float(*const lines)[COMB_CAPACITY] = state.lines;
    Cursors cursors;
    for (int32_t line = 0; line < COMB_COUNT; ++line) {
        cursors.at[line] = lines[line] + state.positions[line];
    }

    int32_t start = 0;
    for (; start + Segment <= count; start += Segment) {
        combSegment(lines, cursors, feed + start, m, feedback, f, c);
        makeDue(f, c, results + start, Segment);
    }
    if (start < count) {
        double taps[Segment + 1];
        combFew(lines, cursors, feed + start, count - start, m, feedback, taps);
        if (f.count > 0) {
            completeSegment(f, taps[0]);
            chainSteps(f, c, 0, f.count);
            finishSegment(f, c);
        }
        mixFew(f, taps, count - start);
        makeDue(f, c, results + start, count - start);
    } else {
        completeSegment(f, tapAt(cursors));
    }
    chainSteps(f, c, 0, f.count);
    finishSegment(f, c);

    for (int32_t line = 0; line < COMB_COUNT; ++line) {
        state.positions[line] = static_cast<int16_t>(cursors.at[line] - lines[line]);
    }
    double history[2 * Lanes::Width];
    historyOf(f, history);
    state.x0 = static_cast<float>(history[2 * Lanes::Width - 1]);
    state.x1 = static_cast<float>(history[2 * Lanes::Width - 2]);
    state.x2 = static_cast<float>(history[2 * Lanes::Width - 3]);
    state.mix = state.x0;
    state.y1 = static_cast<float>(Lanes::chainValue(c.newer));
    state.y2 = static_cast<float>(Lanes::chainValue(c.older));
    state.heldOutput = results[count - 1];
}

// Whether a sample is active: its input or its previous output is non-zero, a non-finite input
// and a NaN output counting as zero.
REVERB_INLINE bool isActive(float input, float previous) {
    const bool finite = input - input == 0.0f;  // false for NaN and infinities
    return (finite && input != 0.0f) || previous < 0.0f || previous > 0.0f;
}

// The activity rule a vector of samples at a time from i on, for as many as there are: gathers
// the active samples' inputs into feed[], non-finite ones as zero, and returns their number.
REVERB_INLINE int32_t gatherActive(const float* input, const float* output, int32_t count,
                                   double* feed, int32_t& i) {
    constexpr int32_t Width = Lanes::FloatWidth;
    constexpr int AllActive = (1 << Width) - 1;
    int32_t gathered = 0;
    for (; i + Width <= count; i += Width) {
        typename Lanes::Floats x;
        const int bits = Lanes::activity(input + i, output + i, x);
        if (bits == AllActive) {
            Lanes::widenAll(x, feed + gathered);
            gathered += Width;
        } else if (bits != 0) {
            float lanes[Width];
            Lanes::storeAll(x, lanes);
            for (int32_t lane = 0; lane < Width; ++lane) {
                feed[gathered] = lanes[lane];
                gathered += (bits >> lane) & 1;
            }
        }
    }
    return gathered;
}

// Every sample of [0, frames): a stretch at a time, its activity settled and its active inputs
// gathered before any of its outputs is written.
REVERB_INLINE void processStretches(ReverbState& state, const float* input, float* output,
                                    int32_t frames, double feedback) {
    double feed[ScanSpan];
    float results[ScanSpan];
    for (int32_t start = 0; start < frames; start += ScanSpan) {
        const int32_t count = frames - start < ScanSpan ? frames - start : ScanSpan;
        const float* const in = input + start;
        float* const out = output + start;
        int32_t i = 0;
        int32_t gathered = gatherActive(in, out, count, feed, i);
        for (; i < count; ++i) {
            const float x = in[i];
            feed[gathered] = x - x == 0.0f ? x : 0.0f;
            gathered += isActive(x, out[i]);
        }
        if (gathered == count) {
            runActive(state, feed, out, count, feedback);
            continue;
        }
        // Skipped samples freeze the reverb and repeat its last output. The guard leaves its own
        // results unchanged, so once is enough. The outputs are not written yet, so the activity
        // reads as it did.
        float held = static_cast<float>(
            (static_cast<double>(state.heldOutput) + static_cast<double>(reverb::GuardOffset)) -
            static_cast<double>(reverb::GuardOffset));
        if (gathered > 0) {
            runActive(state, feed, results, gathered, feedback);
        }
        int32_t next = 0;
        for (i = 0; i < count; ++i) {
            if (isActive(in[i], out[i])) {
                held = results[next++];
            }
            out[i] = held;
        }
        state.heldOutput = held;
    }
}
