// What each plug-in library tells the frame about itself. Every plug-in defines `moduleLibrary`
// once; the frame's exports read it.
#pragma once

#include <cstdint>
#include <new>

#include "module_interface.h"

class AudioModule;

struct ModuleLibrary {
    int32_t interfaceVersion;
    bool answersProcessBinding;  // ModuleOpcode GetProcessBinding
    bool (*properties)(ModuleDescriptor& descriptor);
    AudioModule* (*create)(HostCallback callback, void* hostHandle);  // null when out of memory
};

extern const ModuleLibrary moduleLibrary;

template <class Module>
AudioModule* createModule(HostCallback callback, void* hostHandle) {
    return new (std::nothrow) Module(callback, hostHandle);
}
