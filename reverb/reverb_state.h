// What the reverb's sample work reads and advances, in one place: the instance holds one and
// every path of the work takes it by reference.
#pragma once

#include <cstdint>

#include "reverb_constants.h"

namespace reverb {

struct ReverbState {
    float combLines[COMB_COUNT][COMB_CAPACITY];
    int16_t combPos[COMB_COUNT];  // next slot of each line, 0 .. COMB_LENGTHS[k] - 1

    float a1, a2, a3;  // low-pass coefficients of x(n), x(n-1), x(n-2), set at each call
    float b1, b2;      // of y(n-1), y(n-2)
    float x0, x1, x2;
    float y1, y2;  // before the denormal guard

    float mix;         // the last scaled tap sum
    float heldOutput;  // the last output, after the guard; repeated on skipped samples
};

}  // namespace reverb
