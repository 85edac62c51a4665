// One instance with the host's side of its pins: a sample buffer for every audio pin (with guard
// samples either side, so that writes outside the block show), the enumerated pins at their
// defaults, and the rate and block size set before Open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_instance.h"
#include "pin_defaults.h"

namespace modhost {

class HostedModule {
  public:
    static constexpr int32_t GuardSamples = 16;

    // A described instance; throws ModhostError when the library makes none.
    explicit HostedModule(const host::PluginLibrary& library);

    host::ModuleInstance& instance() { return *moduleInstance; }
    const host::ModuleInstance& instance() const { return *moduleInstance; }
    const std::vector<host::PinInfo>& pins() const { return moduleInstance->pins(); }
    int32_t blockSize() const { return frames; }

    // Buffers of `blockSize` samples for the audio pins: inputs at their defaults, outputs at
    // zero; enumerated pins at their defaults; then SetSampleRate and SetBlockSize. Before Open.
    void prepare(float sampleRate, int32_t blockSize);
    void open();

    float* buffer(int32_t pin) { return buffers[pin].data() + GuardSamples; }
    const float* buffer(int32_t pin) const { return buffers[pin].data() + GuardSamples; }
    void fill(int32_t pin, float value, int32_t from, int32_t to);
    // Writes the pin's variable only; the caller announces the change.
    void writeEnum(int32_t pin, int16_t value);
    // Writes a value and announces it with a OneOff status at `time`.
    void changeAudio(int32_t pin, float value, int32_t from, int32_t time);
    void changeEnum(int32_t pin, int16_t value, int32_t time);

    // False once anything was written into a guard zone; names the pin.
    bool guardsIntact(std::string& where) const;

  private:
    std::unique_ptr<host::ModuleInstance> moduleInstance;
    std::vector<std::vector<float>> buffers;  // per pin; empty for pins that are not audio
    int32_t frames = 0;
};

// The guard pattern: a NaN no module computes, compared bit for bit.
bool isGuard(float sample);

}  // namespace modhost
