// The library's two exports. Everything else in a plug-in stays hidden.
#include "audio_module.h"
#include "module_library.h"

#if defined(_WIN32)
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

MODULE_EXTERN_C MODULE_EXPORT int32_t MODULE_CALL
getModuleProperties(int32_t moduleIndex, ModuleDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return 0;
    }
    // Written ahead of the index test, so a host asking about index 1 gets 0 yet still reads the
    // version.
    descriptor->interfaceVersion = moduleLibrary.interfaceVersion;
    if (moduleIndex != 0) {
        return 0;
    }
    // The library's properties function decides whether the texts were filled, and its bool
    // becomes the export's 1 or 0.
    return moduleLibrary.properties(*descriptor) ? 1 : 0;
}

MODULE_EXTERN_C MODULE_EXPORT HostModuleRecord* MODULE_CALL makeModule(int32_t moduleIndex,
                                                                       int32_t hostType,
                                                                       HostCallback callback,
                                                                       void* hostHandle) {
    // Only module 0 for the audio host type gets an instance; any other pair gets null and
    // allocates nothing.
    if (moduleIndex != 0 || hostType != MODULE_HOST_TYPE_AUDIO) {
        return nullptr;
    }
    AudioModule* module = moduleLibrary.create(callback, hostHandle);
    // The host holds the embedded record, not the module itself; a null result from create, as
    // when memory runs out, stays null.
    return module != nullptr ? module->hostRecord() : nullptr;
}
