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
#include "state_report.h"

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

inline const host::PluginLibrary& oscillatorLibrary() {
    return plugin_test::loadedPlugin("module");
}

// Which build of the oscillator a rig hosts: the shipped plug-in, or the same sources with the
// tests' state report (state_report.h), for tests that look at the module's own state.
enum class Build { Shipped, StateReport };

class OscillatorRig {
  public:
    static constexpr int32_t Frames = 16384;

    explicit OscillatorRig(Build build = Build::Shipped)
        : hosted(build == Build::Shipped ? oscillatorLibrary()
                                         : plugin_test::loadedPlugin("module_inspect"),
                 host::HostedModule::Recording::On) {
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

    // The module's own state as it stands now (a rig of Build::StateReport only).
    OscillatorStateReport state() {
        OscillatorStateReport report{};
        host().dispatch(ModuleOpcode::HostMessage, sizeof report, StateReportMessage, &report);
        if (report.reported != 1) {
            throw std::logic_error("only a rig of Build::StateReport reports its state");
        }
        return report;
    }

  private:
    host::HostedModule hosted;
};

using plugin_test::bitsOf;

}  // namespace oscillator_test
