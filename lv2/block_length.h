// The block length an LV2 host offers through its options, which the adapter's module is told
// as its block size.
#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>

namespace lv2 {

constexpr int32_t DefaultBlockLength = 4096;
// A bound on what a host may ask for: longer runs are split into blocks of this length anyway.
constexpr int32_t LongestBlockLength = 1 << 16;

// bufsz:nominalBlockLength if the host offers it, else bufsz:maxBlockLength, else 4096; needs
// both urid:map and opts:options among the features, and calls nothing that is not offered.
int32_t offeredBlockLength(const LV2_Feature* const* features);

}  // namespace lv2
