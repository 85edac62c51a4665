// The packed compare, written once over a lanes type (frame/vector_lanes.h): a vector of values
// at a time, the last vector overlapping the one before when the count is not a multiple of the
// width, two chains so that each compare need not wait for the one before. Needs count >= the
// width.
#pragma once

#include <cstdint>

#include "vector_lanes.h"

namespace {

template <class Lanes>
bool packedBitsDiffer(const float* values, const uint32_t* seen, uint32_t count) {
    constexpr uint32_t Width = Lanes::FloatWidth;
    const auto* before = reinterpret_cast<const float*>(seen);
    const auto differ = [&](uint32_t i) {
        return Lanes::differentBits(Lanes::loadFloats(values + i), Lanes::loadFloats(before + i));
    };
    auto even = differ(count - Width);
    auto odd = differ(0);
    uint32_t i = Width;
    for (; i + 2 * Width <= count; i += 2 * Width) {
        even = Lanes::eitherBits(even, differ(i));
        odd = Lanes::eitherBits(odd, differ(i + Width));
    }
    if (i + Width <= count) {
        even = Lanes::eitherBits(even, differ(i));
    }
    return Lanes::anyBitSet(Lanes::eitherBits(even, odd));
}

}  // namespace
