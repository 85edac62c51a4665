#include "partial_plan.h"

#include <cmath>

namespace {

constexpr double PhaseRange = 4294967296.0;  // one period of the 32-bit phase
constexpr double Int64Range = 9223372036854775808.0;
constexpr double Int32Range = 2147483648.0;
// The float nearest to 0.1, widened where it enters.
constexpr double OneVolt = 0.1f;

// 1 Volt/Octave: 0 V is 13.75 Hz and each volt (0.1) doubles the frequency.
float octaveLawFrequency(float pitch) {
    const float octaves = static_cast<float>(std::pow(1024.0, double{pitch}));
    return static_cast<float>(13.75 * octaves);
}

// 1 Volt/kHz; zero, negative and not-a-number pitches all give 0 Hz.
float kiloHertzLawFrequency(float pitch) {
    const float frequency = static_cast<float>(pitch * 10000.0);
    return frequency > 0.0f ? frequency : 0.0f;
}

// How many partials, spaced by `spread` times the fundamental, lie at or below half the rate.
int32_t equidistantCount(float sampleRate, float frequency, float spread) {
    const double count = ((double{sampleRate} * 0.5) / frequency + (double{spread} - 1.0)) / spread;
    if (!std::isfinite(count)) {
        return 0;
    }
    if (count < 0.0) {
        return 0;
    }
    return count >= PartialCount ? PartialCount : static_cast<int32_t>(count);
}

void planEquidistant(const BlockControls& controls, float fundamentalIncrement, float spread,
                     PartialPlan& plan) {
    int32_t count = 1;
    if (spread > 0.0f) {
        count = equidistantCount(controls.sampleRate, plan.frequency, spread);
    } else {
        spread = 0.0f;  // also for not-a-number: only partial 1 sounds
    }
    const uint32_t base = phaseIncrement(fundamentalIncrement);
    const uint32_t step = phaseIncrement(double{spread} * fundamentalIncrement);
    for (int32_t k = 0; k < PartialCount; ++k) {
        plan.silenced[k] = k >= count;
        // Unsigned arithmetic: the sum wraps modulo 2^32 like the phase itself.
        plan.increment[k] = plan.silenced[k] ? 0u : base + static_cast<uint32_t>(k) * step;
    }
}

void planCustom(const BlockControls& controls, float fundamentalIncrement, float spread,
                PartialPlan& plan) {
    // z (below) above this limit puts the partial above half the sample rate.
    const float limit = static_cast<float>((double{controls.sampleRate} / 20.0) / plan.frequency);
    if (!(spread > 0.0f)) {
        spread = 0.0f;
    }
    const float scaledIncrement = static_cast<float>(fundamentalIncrement * 10.0);
    for (int32_t k = 0; k < PartialCount; ++k) {
        // A tenth of the partial's ratio to the fundamental, spread about 1.
        const float z = static_cast<float>((controls.ratio[k] - OneVolt) * spread + OneVolt);
        plan.silenced[k] = z > limit;
        plan.increment[k] = plan.silenced[k] ? 0u : phaseIncrement(double{scaledIncrement} * z);
    }
}

}  // namespace

uint32_t phaseIncrement(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= Int64Range) {
        return 0;
    }
    // Conversion to an integer truncates; to unsigned 32 bits it keeps the low bits. Values
    // within 32 bits, nearly all of them, take the 32-bit conversion: 32-bit x86 code has no SSE2
    // instruction for the 64-bit one, and the x87's costs more than the rest of the plan.
    if (std::fabs(value) < Int32Range) {
        return static_cast<uint32_t>(static_cast<int32_t>(value));
    }
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

PartialPlan planPartials(const BlockControls& controls) {
    PartialPlan plan;
    plan.frequency = controls.kiloHertzLaw ? kiloHertzLawFrequency(controls.pitch)
                                           : octaveLawFrequency(controls.pitch);
    const float fundamentalIncrement =
        static_cast<float>(plan.frequency * PhaseRange / controls.sampleRate);
    const float spread = static_cast<float>(controls.scale * 10.0);
    if (controls.customSpacing) {
        planCustom(controls, fundamentalIncrement, spread, plan);
    } else {
        planEquidistant(controls, fundamentalIncrement, spread, plan);
    }
    return plan;
}
