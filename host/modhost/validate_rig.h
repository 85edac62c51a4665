// What the validator's checks share: a seeded random source and one prepared instance with
// helpers to drive its inputs, run blocks and look at its outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "text_helpers.h"

namespace modhost {

// splitmix64: the same sequence for the same seed in every build.
class Random {
  public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next();
    double uniform();              // [0, 1)
    float signal();                // a sample value within +-1.0, that is +-10 V
    int32_t below(int32_t count);  // [0, count)

  private:
    uint64_t state;
};

class ValidateRig {
  public:
    // Made, described and prepared at this rate and block size; not yet open.
    ValidateRig(const host::PluginLibrary& library, float sampleRate, int32_t blockSize);

    host::HostedModule& module() { return hosted; }
    host::ModuleHost& instance() { return hosted.instance(); }
    int32_t blockSize() const { return hosted.blockSize(); }
    const std::vector<int32_t>& audioInputs() const { return inputs; }
    const std::vector<int32_t>& audioOutputs() const { return outputPins; }
    const std::vector<int32_t>& enumPins() const { return choices; }

    void open();
    // Inputs at their defaults, or 3 V where the default is 0, so that every module sounds.
    void exerciseInputs();
    // Every audio input within +-10 V: held constant for the block, or new at every sample.
    void randomInputs(Random& random);
    void denormalInputs();
    // One enumerated pin to one of its choices, announced at the current sample time.
    void randomChoice(Random& random);

    // One process call, with GetSampleClock answering the time of its first sample.
    void process(int32_t offset, int32_t frames);
    void processBlock();  // the whole block in one call, then the clock moves on

    // The first NaN, infinity or denormal on an audio output in [0, frames), or empty.
    std::string outputFault(int32_t frames, bool denormalsAllowed = false) const;
    std::vector<float> outputs() const;  // every audio output over the block, one after another
    std::string pinName(int32_t pin) const { return host::quoted(hosted.pins()[pin].name); }

  private:
    host::HostedModule hosted;
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputPins;
    std::vector<int32_t> choices;
    int64_t clock = 0;
};

}  // namespace modhost
