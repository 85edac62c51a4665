// The bundle library's one export: two LV2 plug-ins over the module linked into it, the main one
// with control ports and the CV variant. MODULES_LV2_URI is the main plug-in's URI.
#include <exception>

#include <lv2/core/lv2.h>

#include "lv2_adapter.h"

MODULE_EXTERN_C HostModuleRecord* MODULE_CALL makeModule(int32_t moduleIndex, int32_t hostType,
                                                         HostCallback callback, void* hostHandle);

namespace {

lv2::Adapter& adapterOf(LV2_Handle instance) {
    return *static_cast<lv2::Adapter*>(instance);
}

template <bool CvPorts>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    try {
        return lv2::Adapter::create(makeModule, CvPorts, sampleRate, features).release();
    } catch (const std::exception&) {
        return nullptr;  // out of memory
    }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    adapterOf(instance).connectPort(port, data);
}

void activate(LV2_Handle instance) {
    try {
        adapterOf(instance).activate();
    } catch (const std::exception&) {
        adapterOf(instance).deactivate();  // out of memory: the instance stays silent
    }
}

void run(LV2_Handle instance, uint32_t frames) {
    adapterOf(instance).run(frames);
}

void deactivate(LV2_Handle instance) {
    adapterOf(instance).deactivate();
}

void cleanup(LV2_Handle instance) {
    delete &adapterOf(instance);
}

const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor descriptors[] = {
    {MODULES_LV2_URI, instantiate<false>, connectPort, activate, run, deactivate, cleanup,
     extensionData},
    {MODULES_LV2_URI "-cv", instantiate<true>, connectPort, activate, run, deactivate, cleanup,
     extensionData},
};

}  // namespace

// LV2_SYMBOL_EXPORT carries the C linkage itself.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : nullptr;
}
