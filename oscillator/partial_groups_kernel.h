// The grouped sum, written once over a lanes type (frame/vector_lanes.h); each
// partial_groups_*.cpp instantiates it for its instruction set. It keeps the double sums of a
// group of sixteen samples in vector registers and adds the partials one after the other to all
// of them, so each sample still sums partial 1 to 16 in order, as the rule does. Entries are read
// one by one: on some processors the gather instructions are slower (three times, measured on an
// AMD EPYC).
#pragma once

#include <cstdint>

#include "oscillator_pins.h"
#include "vector_lanes.h"

namespace {

template <class Lanes>
struct PartialGroups {
    using Doubles = typename Lanes::Doubles;
    static constexpr int32_t GroupFrames = 16;
    static constexpr int32_t Vectors = GroupFrames / Lanes::Width;

    // Adds entry times level of one partial to the group's sums; the first partial starts them.
    // Entry and level are floats, so their product in double is exact, as in the rule.
    template <bool First>
    static void addPartial(const float* table, int32_t tableShift, uint32_t& phase,
                           uint32_t increment, const float* level, Doubles* sum) {
        uint32_t p = phase;
        const auto nextEntry = [&] {
            const float* entry = table + (p >> tableShift);
            p += increment;
            return entry;
        };
#pragma GCC unroll 8
        for (int32_t v = 0; v < Vectors; ++v) {
            const Doubles entries = Lanes::widenInOrder(nextEntry);
            const Doubles product = Lanes::mul(entries, Lanes::widen(level + Lanes::Width * v));
            if constexpr (First) {
                sum[v] = product;
            } else {
                sum[v] = Lanes::add(sum[v], product);
            }
        }
        phase = p;
    }

    // Where the group loop finds each partial's phase, increment and levels: the caller's three
    // arrays, or (where registers are few, frame/vector_lanes.h) one record per partial, copied
    // in and out once per call, so that one base register reaches all three.
    struct Arrays {
        uint32_t* phases;
        const uint32_t* increments;
        const float* const* levels;
        uint32_t& phase(int32_t k) { return phases[k]; }
        uint32_t increment(int32_t k) const { return increments[k]; }
        const float* level(int32_t k) const { return levels[k]; }
    };
    struct Records {
        struct Partial {
            uint32_t phase;
            uint32_t increment;
            const float* level;
        } partials[PartialCount];
        uint32_t& phase(int32_t k) { return partials[k].phase; }
        uint32_t increment(int32_t k) const { return partials[k].increment; }
        const float* level(int32_t k) const { return partials[k].level; }
    };

    template <class State>
    static int32_t sumGroups(const float* table, int32_t tableShift, State& state, float* output,
                             int32_t frames) {
        int32_t i = 0;
        for (; i + GroupFrames <= frames; i += GroupFrames) {
            Doubles sums[Vectors];
            addPartial<true>(table, tableShift, state.phase(0), state.increment(0),
                             state.level(0) + i, sums);
            for (int32_t k = 1; k < PartialCount; ++k) {
                addPartial<false>(table, tableShift, state.phase(k), state.increment(k),
                                  state.level(k) + i, sums);
            }
#pragma GCC unroll 8
            for (int32_t v = 0; v < Vectors; ++v) {
                Lanes::narrow(output + i + Lanes::Width * v, sums[v]);
            }
        }
        return i;
    }

    // Whole groups only; returns the number of samples written.
    static int32_t sum(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                       const uint32_t increment[PartialCount],
                       const float* const level[PartialCount], float* output, int32_t frames) {
        if constexpr (!FewRegisters) {
            Arrays arrays{phase, increment, level};
            return sumGroups(table, tableShift, arrays, output, frames);
        } else {
            Records records;
            for (int32_t k = 0; k < PartialCount; ++k) {
                records.partials[k] = {phase[k], increment[k], level[k]};
            }
            const int32_t done = sumGroups(table, tableShift, records, output, frames);
            for (int32_t k = 0; k < PartialCount; ++k) {
                phase[k] = records.partials[k].phase;
            }
            return done;
        }
    }
};

}  // namespace
