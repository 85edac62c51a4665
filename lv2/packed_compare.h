// Whether `count` floats side by side (count >= 4) have other bits than those last seen, one
// version per vector path (frame/vector_lanes.h); control_watch.cpp chooses.
#pragma once

#include <cstdint>

bool packedBitsDifferSse2(const float* values, const uint32_t* seen, uint32_t count);
bool packedBitsDifferAvx2(const float* values, const uint32_t* seen, uint32_t count);
