// One LV2 plug-in instance: a module hosted the way every host of this project hosts it
// (host/module_host.h), its pins mapped to LV2 ports by the port plan.
//
//   instantiate  makeModule, SetSampleRate, SetBlockSize (the host's block length, see
//                block_length.h)
//   activate     Open, then every Enum value off its default announced; after a deactivate, a
//                fresh instance first, so that no history survives
//   run(n)       control changes written and announced, then one process call per block of at
//                most the block size; run(0) does nothing
//   cleanup      Close
// A control of NaN stands for its default, an infinite volt control for its port's maximum or
// minimum; every finite value reaches the pin unclamped, as v / 10.
// Input pins read the LV2 buffers directly; each output pin writes into a buffer of the
// instance's own, which keeps what the module wrote there last (as a host's pin buffer does),
// copied to the LV2 port after each call, so that a host running in place gets the same samples.
// Nothing in run allocates, locks or calls the host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <lv2/core/lv2.h>

#include "control_watch.h"
#include "module_host.h"
#include "port_plan.h"

namespace lv2 {

class Adapter {
  public:
    // Null when the module makes no instance.
    static std::unique_ptr<Adapter> create(MakeModuleEntry makeModule, bool cvPorts,
                                           double sampleRate, const LV2_Feature* const* features);

    void connectPort(uint32_t port, void* data);
    void activate();
    void deactivate() { active = false; }
    void run(uint32_t frames);

    // The module asked to sleep and is not processed until a control changes.
    bool asleep() const { return module != nullptr && module->sleepRequested(); }

  private:
    // What run touches, kept small and together: the controls, the inputs read per sample, the
    // outputs. Own buffers hold blockLength samples each.
    struct Control {
        uint32_t port;
        int32_t pin;
        bool choice;
        float defaultValue, minimum, maximum;  // volts, or the default choice's value
        float* pinBuffer;                      // volts: the pin's own buffer
        uint32_t lastBits = 0;                 // the value in force, as float bits
        int16_t value = 0;                     // choices: the value in the pin's variable
    };
    struct Input {
        uint32_t port;
        int32_t pin;
        float* pinBuffer;     // CV: the pin's own buffer; sound: null, the host's is read
        float defaultSample;  // CV: what an unconnected port holds
    };
    struct Output {
        uint32_t port;
        int32_t pin;
        float* pinBuffer;
    };

    Adapter(MakeModuleEntry makeModule, float sampleRate, int32_t blockLength);
    bool makeInstance();
    void connectOwnBuffers();
    float controlValue(const Control& control) const;
    // The controls whose values changed, written and announced.
    void takeControls();
    // The sound and CV inputs' samples from `from` on.
    void takeInputs(uint32_t from, uint32_t frames);
    void silenceOutputs(uint32_t from, uint32_t frames);
    // One process call over `frames` samples from `from` on (at most the block size).
    void runBlock(uint32_t from, uint32_t frames);

    MakeModuleEntry makeModule;
    float sampleRate;
    int32_t blockLength;
    std::unique_ptr<host::ModuleHost> module;
    std::vector<std::vector<float>> ownBuffers;  // by port; empty where the host's is used
    std::vector<float*> connected;               // the host's buffers, by port
    std::vector<Control> controls;
    // Where each control is read (its default while unconnected) and its value as last seen.
    ControlWatch watch;
    std::vector<int32_t> controlOfPort;  // by port, -1 for other ports
    std::vector<Input> soundInputs;
    std::vector<Input> cvInputs;
    std::vector<Output> outputs;
    bool hasInputs = false;      // sound or CV inputs to hand over (asked once, at create)
    std::vector<float> silence;  // what an unconnected sound input reads
    uint32_t clock = 0;
    bool active = false;
    bool opened = false;
};

}  // namespace lv2
