/*
 * Keeps one process-wide allocation counter, bumped through modhostNoteAllocation by the malloc
 * replacements or, under AddressSanitizer, by its hooks. Calls count only between
 * startCountingAllocations and stopCountingAllocations.
 */
#include "allocation_hook.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define MODHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODHOST_SANITIZED 1
#endif
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};

}  // namespace

extern "C" void modhostNoteAllocation(void) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

#if defined(MODHOST_SANITIZED)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void onSanitizerMalloc(const volatile void*, std::size_t) {
    modhostNoteAllocation();
}
// Frees are not counted, so this hook does nothing.
void onSanitizerFree(const volatile void*) {}

bool installHooks() {
    return __sanitizer_install_malloc_and_free_hooks(onSanitizerMalloc, onSanitizerFree) != 0;
}

}  // namespace

namespace modhost {
bool allocationHookAvailable() {
    // The static local installs the hooks on the first call only and keeps the outcome; a zero
    // return from the sanitizer means none were installed.
    static const bool installed = installHooks();
    return installed;
}
}  // namespace modhost

#else

// The malloc family is replaced in allocation_counter.c; operator new goes through it.

namespace modhost {
bool allocationHookAvailable() {
    return true;
}
}  // namespace modhost

#endif

namespace modhost {

void startCountingAllocations() {
    // The count is reset before counting resumes, so no earlier allocation reaches the new total.
    allocations.store(0);
    counting.store(true);
}

int64_t stopCountingAllocations() {
    // Counting stops before the load, so the value returned covers only the counted span.
    counting.store(false);
    return allocations.load();
}

}  // namespace modhost
