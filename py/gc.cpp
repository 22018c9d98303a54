// The collected heap: first-fit allocation over per-area block tables, conservative marking
// from the root set that gc_collect() supplies, finalisers, sweeping, and automatic growth
// into further areas taken from the port heap (given back when they empty again).
// The heap's whole state lives in the interpreter state (ox_state_ctx.mem).
#include "py/gc.h"

#include <string.h>

#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/safe_mode.h"
#if OXBEL_ALLOC_FAIL
#include "alloc_fail.h"
#endif

// Allocation-table kinds, two bits per block.
enum : unsigned {
    AT_FREE = 0,
    AT_HEAD = 1, // first block of an allocation
    AT_TAIL = 2, // further block of the allocation before it
    AT_MARK = 3, // a head the running collection has reached
};

#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(uintptr_t))
// Bits of area taken per ATB byte: 8 of ATB, 4 of FTB, 4 of CTB and 4 blocks of pool.
#define AREA_BITS_PER_ATB_BYTE \
    (8 + 8 * BLOCKS_PER_ATB / BLOCKS_PER_FTB + 8 * BLOCKS_PER_ATB / BLOCKS_PER_CTB + 8 * BLOCKS_PER_ATB * BYTES_PER_BLOCK)
static_assert(AREA_BITS_PER_ATB_BYTE == 528);
// Slack in a grown area's size: the 36-byte area record, the gap byte and alignment.
#define AREA_SIZE_SLACK_BYTES (68)
// Larger requests could overflow the size arithmetic; no port heap could hold them anyway.
#define AREA_MAX_GROWTH_BLOCKS (SIZE_MAX / (4 * BYTES_PER_BLOCK))

typedef ox_state_mem_area_t area_t;

// ---------------------------------------------------------------------------------------------
// Tables

static inline size_t area_num_blocks(const area_t *a) { return a->gc_alloc_table_byte_len * BLOCKS_PER_ATB; }

static inline unsigned atb_get_kind(const area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}

static inline void atb_set_kind(area_t *a, size_t block, unsigned kind) {
    uint8_t *p = &a->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    *p = (uint8_t)((*p & ~(3u << shift)) | (kind << shift));
}

static inline bool bit_get(const uint8_t *table, size_t block) { return (table[block / 8] >> (block % 8)) & 1; }
static inline void bit_set(uint8_t *table, size_t block) { table[block / 8] |= (uint8_t)(1u << (block % 8)); }
static inline void bit_clear(uint8_t *table, size_t block) { table[block / 8] &= (uint8_t)~(1u << (block % 8)); }

static inline uint8_t *block_ptr(const area_t *a, size_t block) { return a->gc_pool_start + block * BYTES_PER_BLOCK; }
static inline size_t block_of(const area_t *a, uintptr_t ptr) {
    return (ptr - (uintptr_t)a->gc_pool_start) / BYTES_PER_BLOCK;
}

static inline size_t bytes_to_blocks(size_t n_bytes) {
    return n_bytes / BYTES_PER_BLOCK + ((n_bytes % BYTES_PER_BLOCK) != 0);
}

// One past the highest block the sweep and the finaliser pass must look at.
static inline size_t area_used_limit(const area_t *a) {
    size_t limit = a->gc_last_used_block + 1;
    size_t n = area_num_blocks(a);
    return limit < n ? limit : n;
}

static inline area_t *first_area(void) { return &OX_STATE_MEM(area); }

// The area whose pool holds ptr, or null.
static area_t *area_of(uintptr_t ptr) {
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        if (ptr >= (uintptr_t)a->gc_pool_start && ptr < (uintptr_t)a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

// The area of a word that may point at a block's first byte, or null.
static inline area_t *candidate_area(uintptr_t w) {
    if ((w & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    return area_of(w);
}

// The number of blocks of the allocation headed by block. The gap byte after the ATB reads
// as free, so the walk stops at the area's end without a bound check.
static size_t allocation_blocks(const area_t *a, size_t block) {
    size_t n = 1;
    while (atb_get_kind(a, block + n) == AT_TAIL) {
        n++;
    }
    return n;
}

// Frees the allocation headed by block (head and tails). Bytes are not cleared.
static void free_allocation_blocks(area_t *a, size_t block) {
    atb_set_kind(a, block, AT_FREE);
    for (size_t b = block + 1; atb_get_kind(a, b) == AT_TAIL; b++) {
        atb_set_kind(a, b, AT_FREE);
    }
}

// After blocks of area a were freed: the next search starts from the front if it would
// otherwise begin in another area, and a's hint must not pass the freed block.
static void note_freed(area_t *a, size_t first_freed_block) {
    if (OX_STATE_MEM(gc_last_free_area) != a) {
        OX_STATE_MEM(gc_last_free_area) = first_area();
    }
    size_t atb_index = first_freed_block / BLOCKS_PER_ATB;
    if (atb_index < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = atb_index;
    }
}

// ---------------------------------------------------------------------------------------------
// Areas

// Bytes of a one-bit-per-block table (FTB or CTB) for an ATB of atb_len bytes.
static inline size_t table_bytes(size_t atb_len) {
    static_assert(BLOCKS_PER_FTB == BLOCKS_PER_CTB);
    return (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
}

// Lays an area out over [start, end): ATB, gap byte, FTB and CTB at the front, the pool in
// the last 64 bytes per ATB byte. Tables are cleared; the pool is not.
static void area_setup(area_t *a, void *start, void *end) {
    uintptr_t s = (uintptr_t)start;
    uintptr_t e = (uintptr_t)end & ~(uintptr_t)(BYTES_PER_BLOCK - 1);
    size_t atb_len = (e - s - 1) * 8 / AREA_BITS_PER_ATB_BYTE;
    // An odd length rounds the FTB and CTB up by half a byte each, which can overrun the
    // pool by one byte when the area is exactly 66·A + 1 bytes long: take one block row less.
    if (atb_len + ALLOC_TABLE_GAP_BYTE + 2 * table_bytes(atb_len) + atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK >
        e - s) {
        atb_len--;
    }
    size_t ftb_len = table_bytes(atb_len);
    size_t ctb_len = table_bytes(atb_len);

    a->next = nullptr;
    a->gc_alloc_table_start = (uint8_t *)s;
    a->gc_alloc_table_byte_len = atb_len;
    a->gc_finaliser_table_start = (uint8_t *)s + atb_len + ALLOC_TABLE_GAP_BYTE;
    a->gc_collect_table_start = a->gc_finaliser_table_start + ftb_len;
    a->gc_pool_start = (uint8_t *)e - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    a->gc_pool_end = (uint8_t *)e;
    uint8_t *tables_end = a->gc_collect_table_start + ctb_len;
    assert(tables_end <= a->gc_pool_start);
    memset(start, 0, tables_end - (uint8_t *)start);
    a->gc_last_free_atb_index = 0;
    a->gc_last_used_block = 0;
}

// Bytes a grown area needs to hold at least n_blocks blocks, record included.
static size_t area_size_for_blocks(size_t n_blocks) {
    size_t b = OX_ALIGN_UP(n_blocks, (size_t)BLOCKS_PER_ATB);
    size_t bytes = b / BLOCKS_PER_ATB + 2 * ((b + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB) + BYTES_PER_BLOCK * b +
                   AREA_SIZE_SLACK_BYTES;
    return bytes & ~(size_t)(BYTES_PER_BLOCK - 1);
}

// Appends an area big enough for n_blocks, about the size of the whole heap so far (so the
// heap roughly doubles), but never more than the port heap's largest free block.
static bool area_grow(size_t n_blocks) {
    if (n_blocks > AREA_MAX_GROWTH_BLOCKS) {
        return false;
    }
    size_t needed = area_size_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (needed > avail) {
        return false;
    }
    size_t total_blocks = 0;
    area_t *last = nullptr;
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        total_blocks += area_num_blocks(a);
        last = a;
    }
    size_t want = area_size_for_blocks(total_blocks);
    if (want < needed) {
        want = needed;
    }
    size_t to_alloc = want < avail ? want : avail;
    uint8_t *block = (uint8_t *)port_malloc(to_alloc, false);
    if (block == nullptr) {
        return false;
    }
    area_t *a = (area_t *)block;
    area_setup(a, block + sizeof(area_t), block + to_alloc);
    last->next = a;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void gc_init(void *start, void *end) {
    area_setup(first_area(), start, end);
    OX_STATE_THREAD(gc_lock_depth) = 0;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    OX_STATE_MEM(gc_last_free_area) = first_area();
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
}

void gc_deinit(void) {
    assert((OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0);
    // A collection with nothing marked: every finaliser runs, every block and extra area goes.
    OX_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_end();
    memset(first_area(), 0, sizeof(area_t));
    // Allocating between instances is a fault; a null search start catches it.
    OX_STATE_MEM(gc_last_free_area) = nullptr;
}

bool gc_is_locked(void) { return OX_STATE_THREAD(gc_lock_depth) != 0; }

bool gc_alloc_possible(void) { return first_area()->gc_pool_start != nullptr; }

bool gc_ptr_on_heap(const void *ptr) { return area_of((uintptr_t)ptr) != nullptr; }

// ---------------------------------------------------------------------------------------------
// Allocation

// First fit from the search start: finds n_blocks consecutive free blocks and returns their
// area and last block.
static bool find_free_run(size_t n_blocks, area_t **area_out, size_t *end_block_out) {
    for (area_t *a = OX_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        size_t atb_len = a->gc_alloc_table_byte_len;
        size_t n_free = 0;
        for (size_t i = a->gc_last_free_atb_index; i < atb_len; i++) {
            unsigned byte = a->gc_alloc_table_start[i];
            for (size_t j = 0; j < BLOCKS_PER_ATB; j++, byte >>= 2) {
                if ((byte & 3) != AT_FREE) {
                    n_free = 0;
                } else if (++n_free == n_blocks) {
                    *area_out = a;
                    *end_block_out = i * BLOCKS_PER_ATB + j;
                    return true;
                }
            }
        }
        if (n_blocks == 1) {
            // No single free block: the area counts as full until something in it is freed.
            a->gc_last_free_atb_index = atb_len;
        }
    }
    return false;
}

static void *claim_blocks(area_t *a, size_t end_block, size_t n_blocks, unsigned int alloc_flags) {
    size_t start_block = end_block - n_blocks + 1;
    if (n_blocks == 1) {
        // Small objects pack from the front: resume the next search right after this one.
        OX_STATE_MEM(gc_last_free_area) = a;
        a->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    }
    if (end_block > a->gc_last_used_block) {
        a->gc_last_used_block = end_block;
    }
    atb_set_kind(a, start_block, AT_HEAD);
    for (size_t b = start_block + 1; b <= end_block; b++) {
        atb_set_kind(a, b, AT_TAIL);
    }
    uint8_t *ptr = block_ptr(a, start_block);
    // Fresh blocks are zeroed, so neither a finaliser nor a scan sees stale words; a
    // finaliser object's type word stays 0 until its constructor sets it.
    memset(ptr, 0, n_blocks * BYTES_PER_BLOCK);
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(a->gc_finaliser_table_start, start_block);
    } else {
        bit_clear(a->gc_finaliser_table_start, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(a->gc_collect_table_start, start_block);
    } else {
        bit_set(a->gc_collect_table_start, start_block);
    }
    return ptr;
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = bytes_to_blocks(n_bytes);
    if (n_blocks == 0 || gc_is_locked()) {
        return nullptr;
    }
    if (OX_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
#if OXBEL_ALLOC_FAIL
    if (alloc_fail_gc_now()) {
        return nullptr;
    }
#endif
    // With automatic collection off, the search goes straight to growing the heap.
    bool collected = !OX_STATE_MEM(gc_auto_collect_enabled);
#if OXBEL_GC_STRESS
    if (!collected) {
        gc_collect();
        collected = true;
    }
#endif
    bool added = false;
    area_t *area;
    size_t end_block;
    while (!find_free_run(n_blocks, &area, &end_block)) {
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (added || !area_grow(n_blocks)) {
            return nullptr;
        } else {
            added = true;
        }
    }
    return claim_blocks(area, end_block, n_blocks, alloc_flags);
}

void gc_free(void *ptr) {
    if ((OX_STATE_THREAD(gc_lock_depth) >> GC_LOCK_DEPTH_SHIFT) != 0 || ptr == nullptr) {
        return;
    }
    area_t *a = candidate_area((uintptr_t)ptr);
    assert(a != nullptr);
    if (a == nullptr) {
        return; // not a block address; only reachable with assertions compiled out
    }
    size_t block = block_of(a, (uintptr_t)ptr);
    unsigned kind = atb_get_kind(a, block);
    assert(kind == AT_HEAD || (kind == AT_MARK && (OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG)));
    (void)kind;
    bit_clear(a->gc_finaliser_table_start, block);
    note_freed(a, block);
    free_allocation_blocks(a, block);
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (gc_is_locked()) {
        return nullptr;
    }
    area_t *a = candidate_area((uintptr_t)ptr);
    assert(a != nullptr);
    if (a == nullptr) {
        return nullptr; // not a block address; only reachable with assertions compiled out
    }
    size_t block = block_of(a, (uintptr_t)ptr);
    assert(atb_get_kind(a, block) == AT_HEAD);
    size_t new_blocks = bytes_to_blocks(n_bytes);

    // The allocation's own blocks, then the free blocks after it, as far as the growth needs.
    size_t area_blocks = area_num_blocks(a);
    size_t b = block + 1;
    while (b < area_blocks && atb_get_kind(a, b) == AT_TAIL) {
        b++;
    }
    size_t n_blocks = b - block;
    size_t n_free = 0;
    while (n_blocks + n_free < new_blocks && b < area_blocks && atb_get_kind(a, b) == AT_FREE) {
        b++;
        n_free++;
    }

    if (new_blocks == n_blocks) {
        return ptr;
    }
#if OXBEL_ALLOC_FAIL
    // Growth in place counts as an allocation too: a full heap refuses it the same way.
    if (new_blocks > n_blocks && alloc_fail_gc_now()) {
        return nullptr;
    }
#endif
    if (new_blocks < n_blocks) {
        for (size_t bl = block + new_blocks; bl < block + n_blocks; bl++) {
            atb_set_kind(a, bl, AT_FREE);
        }
        note_freed(a, block + new_blocks);
        return ptr;
    }
    if (new_blocks <= n_blocks + n_free) {
        for (size_t bl = block + n_blocks; bl < block + new_blocks; bl++) {
            atb_set_kind(a, bl, AT_TAIL);
        }
        // One past the new last block: the sweep reads that block's kind (maybe the gap byte).
        if (block + new_blocks > a->gc_last_used_block) {
            a->gc_last_used_block = block + new_blocks;
        }
        memset(block_ptr(a, block + n_blocks), 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned int flags = (bit_get(a->gc_finaliser_table_start, block) ? GC_ALLOC_FLAG_HAS_FINALISER : 0) |
                         (bit_get(a->gc_collect_table_start, block) ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return new_ptr;
}

size_t gc_nbytes(const void *ptr) {
    area_t *a = candidate_area((uintptr_t)ptr);
    if (a == nullptr) {
        return 0;
    }
    size_t block = block_of(a, (uintptr_t)ptr);
    unsigned kind = atb_get_kind(a, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    return allocation_blocks(a, block) * BYTES_PER_BLOCK;
}

// ---------------------------------------------------------------------------------------------
// Marking

// If w points at an unmarked head, marks it and returns its area and block.
static inline bool mark_if_head(uintptr_t w, area_t **area_out, size_t *block_out) {
    area_t *a = candidate_area(w);
    if (a == nullptr) {
        return false;
    }
    size_t block = block_of(a, w);
    if (atb_get_kind(a, block) != AT_HEAD) {
        return false;
    }
    atb_set_kind(a, block, AT_MARK);
    *area_out = a;
    *block_out = block;
    return true;
}

// Scans the marked allocation at block and everything it reaches, depth first with the
// bounded mark stack. A child that finds the stack full stays marked but unscanned and
// sets the overflow flag, so the end of the collection rescans.
static void gc_mark_subtree(area_t *area, size_t block) {
    size_t *block_stack = OX_STATE_MEM(gc_block_stack);
    area_t **area_stack = OX_STATE_MEM(gc_area_stack);
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            const uintptr_t *words = (const uintptr_t *)block_ptr(area, block);
            size_t n_words = allocation_blocks(area, block) * WORDS_PER_BLOCK;
            for (size_t i = 0; i < n_words; i++) {
                area_t *child_area;
                size_t child_block;
                if (!mark_if_head(words[i], &child_area, &child_block)) {
                    continue;
                }
                if (sp < OXBEL_ALLOC_GC_STACK_SIZE) {
                    area_stack[sp] = child_area;
                    block_stack[sp] = child_block;
                    sp++;
                } else {
                    OX_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        area = area_stack[sp];
        block = block_stack[sp];
    }
}

// Root ranges include the machine stack, whose words may lie in a sanitizer's red zones.
__attribute__((no_sanitize_address)) void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        area_t *a;
        size_t block;
        if (mark_if_head((uintptr_t)ptrs[i], &a, &block)) {
            gc_mark_subtree(a, block);
        }
    }
}

void gc_collect_ptr(void *ptr) {
    area_t *a;
    size_t block;
    if (mark_if_head((uintptr_t)ptr, &a, &block)) {
        gc_mark_subtree(a, block);
    }
}

void gc_collect_start(void) {
    assert((OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0);
    OX_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    // The interpreter state's root section: dict_locals up to, not including, qstr_last_chunk.
    void **start = (void **)&OX_STATE_THREAD(dict_locals);
    void **end = (void **)&OX_STATE_VM(qstr_last_chunk);
    gc_collect_root(start, (size_t)(end - start));
}

// ---------------------------------------------------------------------------------------------
// End of a collection: rescans, finalisers, sweep

static void rescan_after_overflow(void) {
    while (OX_STATE_MEM(gc_stack_overflow)) {
        OX_STATE_MEM(gc_stack_overflow) = 0;
        for (area_t *a = first_area(); a != nullptr; a = a->next) {
            size_t limit = area_used_limit(a);
            for (size_t b = 0; b < limit; b++) {
                if (atb_get_kind(a, b) == AT_MARK) {
                    gc_mark_subtree(a, b);
                }
            }
        }
    }
}

static void call_finaliser(ox_obj_base_t *obj) {
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_load_method_maybe(OX_OBJ_FROM_PTR(obj), OX_QSTR___del__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        ox_call_function_1_protected(dest[0], dest[1]);
    }
}

// Runs __del__ of every unreached object that asked for it. The heap stays locked, so a
// finaliser that allocates gets MemoryError (printed and ignored by the protected call).
static void run_finalisers(void) {
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        size_t limit = area_used_limit(a);
        for (size_t b = 0; b < limit; b++) {
            if (b % BLOCKS_PER_FTB == 0 && a->gc_finaliser_table_start[b / BLOCKS_PER_FTB] == 0) {
                b += BLOCKS_PER_FTB - 1;
                continue;
            }
            if (!bit_get(a->gc_finaliser_table_start, b) || atb_get_kind(a, b) != AT_HEAD) {
                continue;
            }
            ox_obj_base_t *obj = (ox_obj_base_t *)block_ptr(a, b);
            if (obj->type != nullptr) {
                call_finaliser(obj);
            }
            bit_clear(a->gc_finaliser_table_start, b);
        }
    }
}

// Frees the unreached allocations of one area, unmarks the rest, and returns whether any
// block is still in use.
static bool sweep_area(area_t *a) {
    size_t limit = area_used_limit(a);
    size_t last_used = 0;
    bool in_use = false;
    bool freeing = false;
    for (size_t b = 0; b < limit; b++) {
        switch (atb_get_kind(a, b)) {
            case AT_HEAD:
                atb_set_kind(a, b, AT_FREE);
                freeing = true;
                break;
            case AT_TAIL:
                if (freeing) {
                    atb_set_kind(a, b, AT_FREE);
                } else {
                    last_used = b;
                }
                break;
            case AT_MARK:
                atb_set_kind(a, b, AT_HEAD);
                freeing = false;
                last_used = b;
                in_use = true;
                break;
            default:
                freeing = false;
                break;
        }
    }
    a->gc_last_used_block = last_used;
    return in_use;
}

static void sweep(void) {
    area_t *prev = first_area();
    sweep_area(prev);
    for (area_t *a = prev->next; a != nullptr;) {
        area_t *next = a->next;
        if (sweep_area(a)) {
            prev = a;
        } else {
            prev->next = next;
            port_free(a);
        }
        a = next;
    }
}

void gc_collect_end(void) {
    rescan_after_overflow();
    run_finalisers();
    sweep();
    OX_STATE_MEM(gc_last_free_area) = first_area();
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    OX_STATE_THREAD(gc_lock_depth) &= ~GC_COLLECT_FLAG;
}

// ---------------------------------------------------------------------------------------------
// Usage

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    size_t used_blocks = 0;
    size_t free_blocks = 0;
    for (const area_t *a = first_area(); a != nullptr; a = a->next) {
        info->total += a->gc_pool_end - a->gc_pool_start;
        size_t n = area_num_blocks(a);
        size_t free_run = 0;
        size_t alloc_len = 0; // blocks of the allocation being walked, 0 outside one
        for (size_t b = 0; b <= n; b++) {
            // Block n (the gap byte) reads as free and closes the last allocation.
            unsigned kind = atb_get_kind(a, b);
            if (kind != AT_TAIL && alloc_len != 0) {
                info->num_1block += alloc_len == 1;
                info->num_2block += alloc_len == 2;
                if (alloc_len > info->max_block) {
                    info->max_block = alloc_len;
                }
                alloc_len = 0;
            }
            if (b == n) {
                break;
            }
            if (kind == AT_FREE) {
                free_blocks++;
                if (++free_run > info->max_free) {
                    info->max_free = free_run;
                }
                continue;
            }
            free_run = 0;
            used_blocks++;
            alloc_len = kind == AT_TAIL ? alloc_len + 1 : 1;
        }
    }
    info->used = used_blocks * BYTES_PER_BLOCK;
    info->free = free_blocks * BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}
