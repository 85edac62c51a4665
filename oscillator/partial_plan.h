// The block-start stage of the synthesis: from the first samples of the control pins to the
// fundamental frequency and one phase increment per partial.
#pragma once

#include <cstdint>

#include "oscillator_pins.h"

// What the control pins say at the block's first sample.
struct BlockControls {
    float sampleRate;
    float pitch;
    float scale;
    float ratio[PartialCount];  // read only under Custom spacing
    bool customSpacing;
    bool kiloHertzLaw;
};

struct PartialPlan {
    float frequency;
    uint32_t increment[PartialCount];
    // A silenced partial lies above half the sample rate: its phase is parked at 0.
    bool silenced[PartialCount];
};

// A phase increment from a value in phase units per sample: truncated toward zero, reduced
// modulo 2^32, and 0 for a value that is not finite or of magnitude 2^63 or more.
uint32_t phaseIncrement(double value);

PartialPlan planPartials(const BlockControls& controls);
