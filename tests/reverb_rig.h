// A host for one reverb instance, as a patch would drive it: the four Audio pins connected to
// buffers of their own, each holding its pin's default until a test changes it
// (host::HostedModule), and every request the module makes recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "plugin_rig.h"

namespace reverb_test {

enum Pin : int32_t { PinInput = 0, PinSize = 1, PinDamp = 2, PinOutput = 3, PinCount = 4 };

class ReverbRig {
  public:
    static constexpr int32_t Frames = 4096;

    // An instance of the plug-in `plugin` (the reverb, or a build of it held to one path), not
    // yet opened, with buffers of `frames` samples.
    explicit ReverbRig(const std::string& plugin = "combverb", int32_t frames = Frames)
        : hosted(plugin_test::loadedPlugin(plugin), host::HostedModule::Recording::On),
          owners{PinInput, PinSize, PinDamp, PinOutput} {
        if (hosted.pins().size() != PinCount) {
            throw std::runtime_error(plugin + " does not describe four pins");
        }
        // Every pin at its default; the block size stays the module's own.
        hosted.preparePins(frames);
    }

    host::ModuleInstance& host() { return hosted.recorder(); }
    void open(float sampleRate = 44100.0f) {
        host().setSampleRate(sampleRate);
        hosted.open();
    }

    int32_t frames() const { return hosted.blockSize(); }
    // The buffer pin `pin` is connected to.
    float* buffer(int32_t pin) { return hosted.buffer(owners[pin]); }
    void fill(int32_t pin, float value) { std::fill(buffer(pin), buffer(pin) + frames(), value); }
    // Hands pin `pin` the buffer of pin `owner`, as a host may give two pins one buffer.
    void shareBuffer(int32_t pin, int32_t owner) {
        owners[pin] = owner;
        host().connect(pin, buffer(owner));
    }

    // One process call; the output samples it was asked for.
    std::vector<float> run(int32_t frames, int32_t offset = 0) {
        host().process(offset, frames);
        const float* out = buffer(PinOutput) + offset;
        return std::vector<float>(out, out + (frames > 0 ? frames : 0));
    }

  private:
    host::HostedModule hosted;
    std::vector<int32_t> owners;
};

}  // namespace reverb_test
