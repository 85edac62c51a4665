// One instance with every pin at its default, as modhost, its validator and the tests host it: a
// sample buffer for every audio pin (with guard samples either side, so that writes outside the
// block show), inputs at their default samples and outputs at zero, the enumerated pins at their
// default choices; the rate and block size, where given, set before Open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_host.h"
#include "module_instance.h"
#include "pin_defaults.h"
#include "plugin_library.h"

namespace host {

class HostedModule {
  public:
    static constexpr int32_t GuardSamples = 16;
    // Off: the lean host, which allocates nothing once prepared. On: a ModuleInstance that
    // records every request (recorder()).
    enum class Recording { Off, On };

    // A made and described instance; throws std::runtime_error with the reason when the library
    // makes none. The library must outlive it.
    explicit HostedModule(const PluginLibrary& library, Recording recording = Recording::Off);

    ModuleHost& instance() { return *moduleHost; }
    const ModuleHost& instance() const { return *moduleHost; }
    // The recording host; only with Recording::On.
    ModuleInstance& recorder() { return *recording; }
    const std::vector<PinInfo>& pins() const { return moduleHost->pins(); }
    int32_t blockSize() const { return frames; }

    // Buffers of `frames` samples for the audio pins, inputs at their defaults and outputs at
    // zero, each connected; enumerated pins at their defaults. Before Open.
    void preparePins(int32_t frames);
    // preparePins(blockSize), then SetSampleRate and SetBlockSize.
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
    std::unique_ptr<ModuleHost> moduleHost;
    ModuleInstance* recording = nullptr;      // moduleHost itself, when recording
    std::vector<std::vector<float>> buffers;  // per pin; empty for pins that are not audio
    int32_t frames = 0;
};

// The guard pattern: a NaN no module computes, compared bit for bit.
bool isGuard(float sample);

}  // namespace host
