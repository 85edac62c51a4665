// A shared library that is no module plug-in: it exports neither entry, or (PROBE_HALF_EXPORTS)
// only getModuleProperties, so that the host's load refuses it with the missing entry's name.
#include <cstdint>

#include "module_interface.h"

#if defined(_WIN32)
#define PROBE_VISIBLE __declspec(dllexport)
#else
#define PROBE_VISIBLE __attribute__((visibility("default")))
#endif

MODULE_EXTERN_C PROBE_VISIBLE int32_t notAModule() {
    return 0;
}

#if PROBE_HALF_EXPORTS
MODULE_EXTERN_C PROBE_VISIBLE int32_t MODULE_CALL
getModuleProperties(int32_t, ModuleDescriptor* descriptor) {
    descriptor->interfaceVersion = 0;
    return 0;
}
#endif
