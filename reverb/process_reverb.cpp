// processReverb: the per-call set-up, the activity rule and the order of the work.
#include <algorithm>
#include <cmath>

#include "comb_reverb.h"

namespace {

// Samples whose inputs and previous outputs are read, and whose activity is settled, before any
// of their outputs is written: the host may hand "Input" and "Output" the same buffer.
constexpr int32_t ScanSpan = 256;
// Active samples whose taps are gathered together; the low-pass of one segment runs alongside
// the comb work of the next.
constexpr int32_t SegmentSpan = 128;

// A NaN "Size" counts as zero; the limits on both sides keep every comb's feedback below 1 in
// magnitude.
double feedbackFactor(float size) {
    const double s = std::isnan(size) ? 0.0 : size;
    const double m = static_cast<double>(reverb::FeedbackSlope) * s +
                     static_cast<double>(reverb::FeedbackOffset);
    const double limit = reverb::FeedbackLimit;
    if (m >= limit) {
        return limit;
    }
    if (m <= -limit) {
        return -limit;
    }
    return m;
}

// A non-finite input sample counts as zero everywhere, or it would stay in the lines for ever.
inline float finiteOrZero(float sample) {
    return std::isfinite(sample) ? sample : 0.0f;
}

// Non-zero, with NaN counting as zero.
inline bool nonZero(float sample) {
    return sample < 0.0f || sample > 0.0f;
}

}  // namespace

void MODULE_CALL CombReverb::processReverb(void* object, int32_t bufferOffset,
                                           int32_t sampleFrames) {
    if (sampleFrames <= 0) {
        return;
    }
    CombReverb& reverb = moduleFrom<CombReverb>(object);
    const double feedback = feedbackFactor(reverb.sizeIn[bufferOffset]);
    reverb.setUpLowPass(reverb.dampIn[bufferOffset]);

    const float* const in = reverb.input + bufferOffset;
    float* const out = reverb.output + bufferOffset;
    double feed[ScanSpan];
    bool active[ScanSpan];
    for (int32_t start = 0; start < sampleFrames; start += ScanSpan) {
        const int32_t count = std::min(ScanSpan, sampleFrames - start);
        for (int32_t i = 0; i < count; ++i) {
            const float x = finiteOrZero(in[start + i]);
            feed[i] = x;
            active[i] = x != 0.0f || nonZero(out[start + i]);
        }
        int32_t i = 0;
        while (i < count) {
            const bool runActive = active[i];
            int32_t end = i + 1;
            while (end < count && active[end] == runActive) {
                ++end;
            }
            if (runActive) {
                reverb.processActive(feed + i, out + start + i, end - i, feedback);
            } else {
                // Skipped samples freeze the reverb and repeat its last output; the guard is
                // applied once, as repeating it changes nothing.
                reverb.heldOutput = reverb::guardDenormal(reverb.heldOutput);
                std::fill(out + start + i, out + start + end, reverb.heldOutput);
            }
            i = end;
        }
    }
}

void CombReverb::processActive(const double* feed, float* out, int32_t count, double feedback) {
    double taps[SegmentSpan];
    float mixes[2][SegmentSpan];
    const float* pending = nullptr;  // mixes of the previous segment, not yet filtered
    float* pendingOut = nullptr;
    int32_t pendingCount = 0;
    int32_t half = 0;
    for (int32_t start = 0; start < count; start += SegmentSpan) {
        const int32_t length = std::min(SegmentSpan, count - start);
        std::fill(taps, taps + length, 0.0);
        int32_t filtered = 0;
        for (int32_t line = 0; line < COMB_COUNT; ++line) {
            runComb(line, feed + start, taps, length, feedback);
            // A share of the previous segment's low-pass after each line, so that its chain
            // overlaps the comb work instead of following it.
            const int32_t share =
                (pendingCount - filtered + COMB_COUNT - 1 - line) / (COMB_COUNT - line);
            if (share > 0) {
                runLowPass(pending + filtered, pendingOut + filtered, share);
                filtered += share;
            }
        }
        float* const mixed = mixes[half];
        const double gain = reverb::TapGain;
        for (int32_t i = 0; i < length; ++i) {
            mixed[i] = static_cast<float>(gain * taps[i]);
        }
        pending = mixed;
        pendingOut = out + start;
        pendingCount = length;
        half ^= 1;
    }
    if (pendingCount > 0) {
        runLowPass(pending, pendingOut, pendingCount);
    }
}
