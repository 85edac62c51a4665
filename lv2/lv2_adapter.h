// One LV2 plug-in instance: a module hosted the way every host of this project hosts it
// (host/module_host.h), its pins mapped to LV2 ports by the port plan.
//
//   instantiate  makeModule, SetSampleRate, SetBlockSize (the host's block length, see
//                block_length.h)
//   activate     Open, then every Enum value off its default announced; after a deactivate, a
//                fresh instance first, so that no history survives
//   run(n)       control changes written and announced, then one process call per block of at
//                most the block size; run(0) does nothing
// A control of NaN stands for its default, an infinite volt control for its port's maximum or
// minimum; every finite value reaches the pin unclamped, as v / 10.
//   cleanup      Close
// Input pins read the LV2 buffers directly; each output pin writes into a buffer of the
// instance's own, which keeps what the module wrote there last (as a host's pin buffer does),
// copied to the LV2 port after each call, so that a host running in place gets the same samples.
// Nothing in run allocates, locks or calls the host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <lv2/core/lv2.h>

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

    int32_t blockSize() const { return blockLength; }
    // The module asked to sleep and is not processed until a control changes.
    bool asleep() const { return module != nullptr && module->sleepRequested(); }

  private:
    struct Port {
        PortPlan plan;
        float* data = nullptr;      // the LV2 buffer, as last connected
        std::vector<float> buffer;  // the pin's own buffer: outputs, volt and CV inputs
        uint32_t lastBits = 0;      // Volts and Choice: the value in force, as float bits
        int16_t choice = 0;         // Choice: the value in the pin's variable
    };

    Adapter(MakeModuleEntry makeModule, float sampleRate, int32_t blockLength);
    bool makeInstance();
    float controlValue(const Port& port) const;
    int16_t snappedChoice(const Port& port, float value) const;
    void fillVolts(Port& port, float volts);
    void takeControls();
    void silenceOutputs(uint32_t from, uint32_t frames);

    MakeModuleEntry makeModule;
    float sampleRate;
    int32_t blockLength;
    std::unique_ptr<host::ModuleHost> module;
    std::vector<Port> ports;
    std::vector<float> silence;  // what an unconnected audio input reads
    uint32_t clock = 0;
    bool active = false;
    bool opened = false;
};

}  // namespace lv2
