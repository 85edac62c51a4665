#include "vector_lanes.h"

#if defined(__i386__) || defined(__x86_64__)
bool processorHasAvx2() {
    // Also before the C++ runtime has set itself up: the modules ask while the library loads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("bmi2");
}
#else
bool processorHasAvx2() {
    return false;
}
#endif
