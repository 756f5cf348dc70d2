// The interposed allocator: counts each call and hands it to glibc's own.
#include "bench/malloc_count.h"

#include <stddef.h>

// glibc's own allocator entry points: the wrappers below call these instead of malloc itself,
// which would recurse into the wrapper.
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void __libc_free(void* p);

// Updated with relaxed atomics from any thread; only the running total is read, so no ordering is
// needed.
static long g_Count;

long MallocCount(void)
{
    return __atomic_load_n(&g_Count, __ATOMIC_RELAXED);
}

void* malloc(size_t size)
{
    __atomic_fetch_add(&g_Count, 1, __ATOMIC_RELAXED);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    __atomic_fetch_add(&g_Count, 1, __ATOMIC_RELAXED);
    return __libc_calloc(count, size);
}

// Counted on every call, including a realloc that only shrinks or one given a null pointer.
void* realloc(void* p, size_t size)
{
    __atomic_fetch_add(&g_Count, 1, __ATOMIC_RELAXED);
    return __libc_realloc(p, size);
}

// Not counted: MallocCount reports allocations only, so frees leave the figure unchanged.
void free(void* p)
{
    __libc_free(p);
}
