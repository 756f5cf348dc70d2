// Counts the heap allocations of the whole program: malloc, calloc and
// realloc are interposed (operator new takes its memory from malloc), so an
// allocation made by any library shows as well as one made by our code.
#ifndef BENCH_MALLOC_COUNT_H
#define BENCH_MALLOC_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

// Allocations made since the program started.
long MallocCount(void);

#ifdef __cplusplus
}
#endif

#endif
