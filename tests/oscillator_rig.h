// A host for one oscillator instance, as a patch would drive it: every Audio pin connected to a
// buffer of its own, every pin holding its default until a test changes it (host::HostedModule),
// and every request the module makes recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "plugin_rig.h"

namespace oscillator_test {

constexpr int32_t Partials = 16;

enum Pin : int32_t {
    PinPitch = 0,
    PinOutput = 1,
    PinLevel1 = 2,
    PinRatio1 = 18,
    PinScale = 34,
    PinSpacing = 35,
    PinHarmonics = 36,
    PinHrmAmps = 37,
    PinTableSize = 38,
    PinActive = 39,
    PinFreqMode = 40,
    PinCount = 41
};

// The instance record from the "Spacing" field on, in the order the oscillator documents for its
// fields. The field follows a pointer, so it is pointer-aligned and this view lines up with it.
struct OscillatorFields {
    int16_t spacing;
    int16_t freqMode;
    int16_t tableBits;
    int16_t harmonics;
    int16_t harmonicLaw;
    int16_t active;
    int32_t tableShift;
    float* table;
    uint32_t phase[Partials];
    float frequency;
    float harmonicAmp[7];
    int32_t silenceLeft;
};

inline const host::PluginLibrary& oscillatorLibrary() {
    return plugin_test::loadedPlugin("module");
}

class OscillatorRig {
  public:
    static constexpr int32_t Frames = 16384;

    OscillatorRig() : hosted(oscillatorLibrary(), host::HostedModule::Recording::On) {
        if (hosted.pins().size() != PinCount) {
            throw std::runtime_error("the oscillator does not describe 41 pins");
        }
        // Every pin at its default; the rate and block size stay the module's own.
        hosted.preparePins(Frames);
    }

    host::ModuleInstance& host() { return hosted.recorder(); }
    void open() { hosted.open(); }

    float* buffer(int32_t pin) { return hosted.buffer(pin); }
    void fill(int32_t pin, float value) { hosted.fill(pin, value, 0, Frames); }
    // The pin's variable, written the way a host sets a value without announcing it.
    int16_t& field(int32_t pin) { return *static_cast<int16_t*>(hosted.pins()[pin].variable); }
    // Writes the value and announces it with a OneOff status.
    void set(int32_t pin, int16_t value) { host().setEnum(pin, value); }
    // Re-announcing "Spacing" restarts every partial at phase 0.
    void resetPhases() { set(PinSpacing, field(PinSpacing)); }

    // Level 1.0 for partial `k` (0-based), 0 for the others.
    void soloPartial(int32_t k) {
        for (int32_t j = 0; j < Partials; ++j) {
            fill(PinLevel1 + j, j == k ? 1.0f : 0.0f);
        }
    }

    // One process call; the samples it was asked for.
    std::vector<float> run(int32_t frames, int32_t offset = 0) {
        host().process(offset, frames);
        const float* out = buffer(PinOutput) + offset;
        return std::vector<float>(out, out + (frames > 0 ? frames : 0));
    }

    OscillatorFields& fields() {
        return *static_cast<OscillatorFields*>(hosted.pins()[PinSpacing].variable);
    }

  private:
    host::HostedModule hosted;
};

using plugin_test::bitsOf;

}  // namespace oscillator_test
