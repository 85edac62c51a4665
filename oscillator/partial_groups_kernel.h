// The grouped sum, written once over a lanes type (frame/vector_lanes.h); each
// partial_groups_*.cpp instantiates it for its instruction set. It keeps the double sums of a
// group of sixteen samples in vector registers and adds the partials one after the other to all
// of them, so each sample still sums partial 1 to 16 in order, as the rule does. Entries are read
// one by one: on some processors the gather instructions are slower.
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
#pragma GCC unroll 8
        for (int32_t v = 0; v < Vectors; ++v) {
            const Doubles entries = Lanes::widenEach([&](int32_t j) {
                return table[(p + static_cast<uint32_t>(j) * increment) >> tableShift];
            });
            p += Lanes::Width * increment;
            const Doubles product = Lanes::mul(entries, Lanes::widen(level + Lanes::Width * v));
            if constexpr (First) {
                sum[v] = product;
            } else {
                sum[v] = Lanes::add(sum[v], product);
            }
        }
        phase = p;
    }

    // Whole groups only; returns the number of samples written.
    static int32_t sum(const float* table, int32_t tableShift, uint32_t phase[PartialCount],
                       const uint32_t increment[PartialCount],
                       const float* const level[PartialCount], float* output, int32_t frames) {
        int32_t i = 0;
        for (; i + GroupFrames <= frames; i += GroupFrames) {
            Doubles sums[Vectors];
            addPartial<true>(table, tableShift, phase[0], increment[0], level[0] + i, sums);
            for (int32_t k = 1; k < PartialCount; ++k) {
                addPartial<false>(table, tableShift, phase[k], increment[k], level[k] + i, sums);
            }
#pragma GCC unroll 8
            for (int32_t v = 0; v < Vectors; ++v) {
                Lanes::narrow(output + i + Lanes::Width * v, sums[v]);
            }
        }
        return i;
    }
};

}  // namespace
