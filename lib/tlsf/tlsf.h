// Two-level segregated-fit allocator: constant-time malloc and free over one memory pool,
// with free lists indexed by a power-of-two class and 32 linear subclasses, and physical
// neighbours merged through boundary tags. Serves the port heap; no libc allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct tlsf_control_t;
struct tlsf_pool_header_t;
typedef tlsf_control_t *tlsf_t;
typedef tlsf_pool_header_t *tlsf_pool_t;

// Every pointer returned is a multiple of this.
constexpr size_t TLSF_ALIGN_SIZE = 8;

// Called for every block of a pool in address order: its first usable byte, its usable size,
// whether it is allocated, and the caller's pointer.
typedef void (*tlsf_walker)(void *ptr, size_t size, bool used, void *user);

// Builds the allocator's control record at the start of `mem` and one free block over the
// rest of its `bytes`. `max_bytes` is the largest pool size the class table must cover (the
// pool itself always fits). Returns null when the memory is too small.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes);
tlsf_pool_t tlsf_get_pool(tlsf_t tlsf);

// Null when no free block is large enough. A request of 0 bytes gets the smallest block, so
// that a valid pointer always means success.
void *tlsf_malloc(tlsf_t tlsf, size_t size);
void tlsf_free(tlsf_t tlsf, void *ptr); // null is ignored

// Usable bytes of an allocated block (at least what was asked for).
size_t tlsf_block_size(const void *ptr);

void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker walker, void *user);

// The largest request that a free block of `size` usable bytes (as reported by the walker)
// is certain to satisfy: a request is rounded up to the start of the next size class before
// the lists are searched, so this is the start of the block's own class.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

// Verifies every invariant (boundary tags, neighbour merging, list membership, bitmaps).
bool tlsf_check(tlsf_t tlsf);
