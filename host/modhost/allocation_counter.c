/* The malloc family of the host process, counting each allocation (allocation_hook.h) and handing
 * on to glibc's allocator under its own names. Left out of sanitizer builds, whose allocator must
 * stay in place. */
#if !defined(__SANITIZE_ADDRESS__)

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

void modhostNoteAllocation(void);

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) {
    modhostNoteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    modhostNoteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    modhostNoteAllocation();
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
    modhostNoteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    modhostNoteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    void* pointer;
    modhostNoteAllocation();
    pointer = __libc_memalign(alignment, size);
    if (pointer == NULL) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

void free(void* pointer) {
    __libc_free(pointer);
}

#endif
