// A host for one reverb instance, as a patch would drive it: the four Audio pins connected to
// buffers of their own, each holding its pin's default until a test changes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_instance.h"
#include "plugin_rig.h"

namespace reverb_test {

enum Pin : int32_t { PinInput = 0, PinSize = 1, PinDamp = 2, PinOutput = 3, PinCount = 4 };

class ReverbRig {
  public:
    static constexpr int32_t Frames = 4096;

    // An instance of the plug-in `plugin` (the reverb, or a build of it held to one path), not
    // yet opened, with buffers of `frames` samples.
    explicit ReverbRig(const std::string& plugin = "combverb", int32_t frames = Frames) {
        std::string error;
        instance = host::ModuleInstance::create(plugin_test::loadedPlugin(plugin), error);
        if (!instance) {
            throw std::runtime_error(error);
        }
        const auto& pins = instance->describePins();
        if (pins.size() != PinCount) {
            throw std::runtime_error(plugin + " does not describe four pins");
        }
        buffers.resize(PinCount);
        owners = {PinInput, PinSize, PinDamp, PinOutput};
        for (const auto& pin : pins) {
            buffers[pin.index].assign(frames, 0.0f);
            instance->connect(pin.index, buffers[pin.index].data());
            // Audio defaults are volts; a sample of 1.0 stands for 10 V.
            if (pin.defaultText) {
                fill(pin.index, static_cast<float>(std::stod(*pin.defaultText) / 10.0));
            }
        }
    }

    host::ModuleInstance& host() { return *instance; }
    void open(float sampleRate = 44100.0f) {
        instance->setSampleRate(sampleRate);
        instance->open();
    }

    int32_t frames() const { return static_cast<int32_t>(buffers[PinInput].size()); }
    // The buffer pin `pin` is connected to.
    float* buffer(int32_t pin) { return buffers[owners[pin]].data(); }
    void fill(int32_t pin, float value) { std::fill(buffer(pin), buffer(pin) + frames(), value); }
    // Hands pin `pin` the buffer of pin `owner`, as a host may give two pins one buffer.
    void shareBuffer(int32_t pin, int32_t owner) {
        owners[pin] = owner;
        instance->connect(pin, buffer(owner));
    }

    // One process call; the output samples it was asked for.
    std::vector<float> run(int32_t frames, int32_t offset = 0) {
        instance->process(offset, frames);
        const float* out = buffer(PinOutput) + offset;
        return std::vector<float>(out, out + (frames > 0 ? frames : 0));
    }

  private:
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<std::vector<float>> buffers;
    std::vector<int32_t> owners;
};

}  // namespace reverb_test
