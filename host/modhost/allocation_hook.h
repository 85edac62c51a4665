// Counts the memory allocations the host process makes while counting is on: the validator turns
// it on around process calls only. Without AddressSanitizer the program's own operator new and
// malloc family do the counting; under it, the sanitizer's allocation hooks do, since replacing
// its allocator would blind it.
#pragma once

#include <cstdint>

namespace modhost {

// False where no hook could be installed; the check then reports itself skipped.
bool allocationHookAvailable();
void startCountingAllocations();
int64_t stopCountingAllocations();  // allocations since start

}  // namespace modhost
