// The collected heap: a non-moving, conservative mark-and-sweep collector over 16-byte
// blocks, in one or more areas (the first from the supervisor, further ones taken from
// the port heap as the program needs them). Implemented in py/gc.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

#define BYTES_PER_BLOCK (16)
#define BLOCKS_PER_ATB (4)
#define BLOCKS_PER_FTB (8)
#define BLOCKS_PER_CTB (8)
#define ALLOC_TABLE_GAP_BYTE (1)

// Allocation flags of gc_alloc.
#define GC_ALLOC_FLAG_HAS_FINALISER (1)
#define GC_ALLOC_FLAG_DO_NOT_COLLECT (2)

// Thread-state lock field: bit 0 is set while a collection runs.
#define GC_COLLECT_FLAG (1)
#define GC_LOCK_DEPTH_SHIFT (1)

typedef struct _gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
} gc_info_t;

void gc_init(void *start, void *end);
void gc_deinit(void);

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);

// A full collection with the firmware's root set (supplied by the supervisor).
void gc_collect(void);
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
void gc_helper_collect_regs_and_stack(void);

bool gc_ptr_on_heap(const void *ptr);
bool gc_is_locked(void);
bool gc_alloc_possible(void);
void gc_info(gc_info_t *info);
size_t gc_nbytes(const void *ptr); // bytes in the allocation that starts at ptr, 0 if none

// Supplied by the supervisor: the largest block the port heap could still give.
size_t gc_get_max_new_split(void);
