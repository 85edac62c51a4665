// The comb stage, one line at a time: each line is w(n) = m (x(n) + w(n - L)) counted in active
// samples, and its tap for sample n is the slot that sample n + 1 will overwrite.
#include <algorithm>

#include "comb_reverb.h"

// Lines are independent of each other, and inside a line the nearest dependency is L >= 261
// samples away, so a stretch of samples that does not wrap around the line is a plain loop
// without a chain. Taps are added line after line, which keeps the sum of each sample in line
// order 0 .. 11.
void CombReverb::runComb(int32_t line, const double* feed, double* taps, int32_t count,
                         double feedback) {
    float* const slots = combLines[line];
    const int32_t last = COMB_LENGTHS[line] - 1;
    int32_t pos = combPos[line];
    int32_t i = 0;
    while (i < count) {
        if (pos == last) {
            // The write at the line's end taps slot 0.
            slots[last] = static_cast<float>((feed[i] + slots[last]) * feedback);
            pos = 0;
            taps[i] += slots[0];
            ++i;
            continue;
        }
        const int32_t stretch = std::min(count - i, last - pos);
        float* const slot = slots + pos;
        const double* const x = feed + i;
        double* const tap = taps + i;
        for (int32_t j = 0; j < stretch; ++j) {
            const double next = slot[j + 1];  // read before sample j + 1 overwrites it
            slot[j] = static_cast<float>((x[j] + slot[j]) * feedback);
            tap[j] += next;
        }
        i += stretch;
        pos += stretch;
    }
    combPos[line] = static_cast<int16_t>(pos);
}
