// Two-level segregated-fit allocator. A block is one header word (its size, a multiple of 8,
// with "free" and "previous is free" flags in the low bits) followed by its payload; a free
// block also holds its list links and, in its last word, a copy of its size, so that the next
// block can find it and merge with it. The control record sits at the start of the pool memory.
#include "lib/tlsf/tlsf.h"

#include <assert.h>
#include <bit>

// ---- layout constants ---------------------------------------------------------------------

static constexpr unsigned ALIGN_LOG2 = 3;
static constexpr size_t ALIGN = size_t(1) << ALIGN_LOG2;
static_assert(ALIGN == TLSF_ALIGN_SIZE);

// 32 subclasses per power of two bounds the rounding waste of a request to 1/32.
static constexpr unsigned SL_LOG2 = 5;
static constexpr unsigned SL_COUNT = 1u << SL_LOG2;
// Below this, classes are linear in steps of ALIGN (one list per size).
static constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
static constexpr size_t SMALL_LIMIT = size_t(1) << FL_SHIFT;

static constexpr size_t HEADER = sizeof(size_t);
static constexpr size_t FLAG_FREE = 1;
static constexpr size_t FLAG_PREV_FREE = 2;
static constexpr size_t FLAG_MASK = ALIGN - 1;
// Header, two list links and the footer of a free block.
static constexpr size_t MIN_BLOCK = 4 * sizeof(size_t);
static_assert(MIN_BLOCK % ALIGN == 0);
// Requests above this are refused before any arithmetic can overflow.
static constexpr size_t MAX_REQUEST = SIZE_MAX / 4;

struct block_t {
    size_t header;
    block_t *next_free; // free blocks only
    block_t *prev_free;
};

struct tlsf_control_t {
    uint32_t fl_bitmap;
    unsigned fl_count;
    block_t *first;
    // Followed by sl_bitmap[fl_count] and heads[fl_count][SL_COUNT].
};

static uint32_t *sl_bitmaps(tlsf_control_t *c) {
    return reinterpret_cast<uint32_t *>(c + 1);
}

static block_t **list_head(tlsf_control_t *c, unsigned fl, unsigned sl) {
    block_t **heads = reinterpret_cast<block_t **>(sl_bitmaps(c) + c->fl_count);
    return &heads[fl * SL_COUNT + sl];
}

static size_t control_bytes(unsigned fl_count) {
    return sizeof(tlsf_control_t) + fl_count * (sizeof(uint32_t) + SL_COUNT * sizeof(block_t *));
}

// ---- blocks -------------------------------------------------------------------------------

static size_t block_size(const block_t *b) {
    return b->header & ~FLAG_MASK;
}

static bool block_is_free(const block_t *b) {
    return b->header & FLAG_FREE;
}

static bool block_prev_is_free(const block_t *b) {
    return b->header & FLAG_PREV_FREE;
}

static block_t *block_at(const void *p, size_t offset) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(p) + offset);
}

static block_t *block_next(const block_t *b) {
    return block_at(b, block_size(b));
}

// The footer of the block before `b`, valid only while that block is free.
static size_t *prev_footer(const block_t *b) {
    return reinterpret_cast<size_t *>(reinterpret_cast<uintptr_t>(b) - sizeof(size_t));
}

static block_t *block_prev(const block_t *b) {
    return block_at(b, -*prev_footer(b));
}

static void *block_payload(const block_t *b) {
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(b) + HEADER);
}

static block_t *block_of(const void *payload) {
    return block_at(payload, -HEADER);
}

// Marks `b` free over `size` bytes, writes its footer and tells the next block.
static void block_set_free(block_t *b, size_t size) {
    b->header = size | FLAG_FREE | (b->header & FLAG_PREV_FREE);
    *prev_footer(block_at(b, size)) = size;
    block_at(b, size)->header |= FLAG_PREV_FREE;
}

static void block_set_used(block_t *b, size_t size) {
    b->header = size | (b->header & FLAG_PREV_FREE);
    block_at(b, size)->header &= ~FLAG_PREV_FREE;
}

// ---- size classes -------------------------------------------------------------------------

struct size_class_t {
    unsigned fl;
    unsigned sl;
};

static unsigned top_bit(size_t x) {
    return std::bit_width(x) - 1;
}

// The step between class boundaries around `size`.
static size_t class_step(size_t size) {
    return size < SMALL_LIMIT ? ALIGN : size_t(1) << (top_bit(size) - SL_LOG2);
}

static size_class_t class_of(size_t size) {
    if (size < SMALL_LIMIT) {
        return {0, unsigned(size >> ALIGN_LOG2)};
    }
    unsigned top = top_bit(size);
    return {top - FL_SHIFT + 1, unsigned(size >> (top - SL_LOG2)) - SL_COUNT};
}

static size_t class_floor(size_t size) {
    return size & ~(class_step(size) - 1);
}

static size_t class_ceil(size_t size) {
    size_t step = class_step(size);
    return (size + step - 1) & ~(step - 1);
}

// Block size that holds `request` payload bytes.
static size_t block_size_for(size_t request) {
    size_t size = (request + HEADER + ALIGN - 1) & ~(ALIGN - 1);
    return size < MIN_BLOCK ? MIN_BLOCK : size;
}

// ---- free lists ---------------------------------------------------------------------------

static void list_insert(tlsf_control_t *c, block_t *b) {
    size_class_t k = class_of(block_size(b));
    block_t **head = list_head(c, k.fl, k.sl);
    b->next_free = *head;
    b->prev_free = nullptr;
    if (*head != nullptr) {
        (*head)->prev_free = b;
    }
    *head = b;
    sl_bitmaps(c)[k.fl] |= 1u << k.sl;
    c->fl_bitmap |= 1u << k.fl;
}

static void list_remove(tlsf_control_t *c, block_t *b) {
    size_class_t k = class_of(block_size(b));
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
        return;
    }
    *list_head(c, k.fl, k.sl) = b->next_free;
    if (b->next_free == nullptr) {
        sl_bitmaps(c)[k.fl] &= ~(1u << k.sl);
        if (sl_bitmaps(c)[k.fl] == 0) {
            c->fl_bitmap &= ~(1u << k.fl);
        }
    }
}

// The first non-empty list at or above class `k`; every block in it is at least as large
// as the class's lower bound.
static block_t *list_find_from(tlsf_control_t *c, size_class_t k) {
    if (k.fl >= c->fl_count) {
        return nullptr;
    }
    uint32_t sl_map = sl_bitmaps(c)[k.fl] & (~0u << k.sl);
    if (sl_map == 0) {
        uint32_t fl_map = c->fl_bitmap & (~0u << (k.fl + 1));
        if (fl_map == 0) {
            return nullptr;
        }
        k.fl = std::countr_zero(fl_map);
        sl_map = sl_bitmaps(c)[k.fl];
    }
    return *list_head(c, k.fl, std::countr_zero(sl_map));
}

// ---- interface ----------------------------------------------------------------------------

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t end = start + bytes;
    if (mem == nullptr || end < start) {
        return nullptr;
    }
    unsigned fl_count = class_of(bytes > max_bytes ? bytes : max_bytes).fl + 1;
    if (fl_count >= 32) {
        return nullptr; // the first-level bitmap is one word
    }
    uintptr_t ctl_addr = (start + alignof(tlsf_control_t) - 1) & ~uintptr_t(alignof(tlsf_control_t) - 1);
    uintptr_t pool = ctl_addr + control_bytes(fl_count);
    // Blocks start HEADER bytes before an ALIGN boundary so that payloads are aligned; the
    // pool ends with a zero-sized allocated header that stops merging and walking.
    uintptr_t first = ((pool + HEADER + ALIGN - 1) & ~uintptr_t(ALIGN - 1)) - HEADER;
    if (first + MIN_BLOCK + HEADER > end) {
        return nullptr;
    }
    size_t size = (end - HEADER - first) & ~(ALIGN - 1);

    tlsf_control_t *c = reinterpret_cast<tlsf_control_t *>(ctl_addr);
    c->fl_bitmap = 0;
    c->fl_count = fl_count;
    c->first = reinterpret_cast<block_t *>(first);
    for (unsigned fl = 0; fl < fl_count; fl++) {
        sl_bitmaps(c)[fl] = 0;
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            *list_head(c, fl, sl) = nullptr;
        }
    }
    block_at(c->first, size)->header = 0;
    c->first->header = 0;
    block_set_free(c->first, size);
    list_insert(c, c->first);
    return c;
}

tlsf_pool_t tlsf_get_pool(tlsf_t tlsf) {
    return reinterpret_cast<tlsf_pool_t>(tlsf->first);
}

void *tlsf_malloc(tlsf_t tlsf, size_t request) {
    if (request > MAX_REQUEST) {
        return nullptr;
    }
    size_t need = block_size_for(request);
    block_t *b = list_find_from(tlsf, class_of(class_ceil(need)));
    if (b == nullptr) {
        return nullptr;
    }
    list_remove(tlsf, b);
    size_t size = block_size(b);
    if (size - need >= MIN_BLOCK) {
        // The remainder stays free; the block after it already knows its neighbour is free.
        block_t *rest = block_at(b, need);
        rest->header = 0;
        block_set_free(rest, size - need);
        list_insert(tlsf, rest);
        size = need;
    }
    block_set_used(b, size);
    return block_payload(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    block_t *b = block_of(ptr);
    assert(!block_is_free(b));
    size_t size = block_size(b);
    block_t *next = block_at(b, size);
    if (block_prev_is_free(b)) {
        block_t *prev = block_prev(b);
        list_remove(tlsf, prev);
        size += block_size(prev);
        b = prev;
    }
    if (block_is_free(next)) {
        list_remove(tlsf, next);
        size += block_size(next);
    }
    block_set_free(b, size);
    list_insert(tlsf, b);
}

size_t tlsf_block_size(const void *ptr) {
    return block_size(block_of(ptr)) - HEADER;
}

void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker walker, void *user) {
    for (block_t *b = reinterpret_cast<block_t *>(pool); block_size(b) != 0; b = block_next(b)) {
        walker(block_payload(b), block_size(b) - HEADER, !block_is_free(b), user);
    }
}

size_t tlsf_fit_size(tlsf_t tlsf, size_t size) {
    (void)tlsf;
    if (size == 0) {
        return 0;
    }
    size_t floor = class_floor(size + HEADER);
    return floor < MIN_BLOCK ? 0 : floor - HEADER;
}

// ---- integrity ----------------------------------------------------------------------------

static bool list_contains(tlsf_control_t *c, const block_t *b) {
    size_class_t k = class_of(block_size(b));
    for (block_t *p = *list_head(c, k.fl, k.sl); p != nullptr; p = p->next_free) {
        if (p == b) {
            return true;
        }
    }
    return false;
}

// Physical order: sizes, flags, footers, merging, and every free block listed.
static bool check_blocks(tlsf_control_t *c, size_t *free_count) {
    bool prev_free = false;
    block_t *b = c->first;
    for (; block_size(b) != 0; b = block_next(b)) {
        size_t size = block_size(b);
        if (size < MIN_BLOCK || size % ALIGN != 0 || block_prev_is_free(b) != prev_free) {
            return false;
        }
        prev_free = block_is_free(b);
        if (prev_free) {
            bool footer_ok = *prev_footer(block_next(b)) == size;
            if (!footer_ok || block_prev_is_free(b) || !list_contains(c, b)) {
                return false;
            }
            ++*free_count;
        }
    }
    return block_prev_is_free(b) == prev_free && !block_is_free(b);
}

// Lists: links, bitmaps, and that each listed block is free and in its own class.
static bool check_lists(tlsf_control_t *c, size_t *free_count) {
    for (unsigned fl = 0; fl < c->fl_count; fl++) {
        if (((c->fl_bitmap >> fl) & 1) != (sl_bitmaps(c)[fl] != 0)) {
            return false;
        }
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            block_t *head = *list_head(c, fl, sl);
            if (((sl_bitmaps(c)[fl] >> sl) & 1) != (head != nullptr)) {
                return false;
            }
            block_t *prev = nullptr;
            for (block_t *p = head; p != nullptr; prev = p, p = p->next_free) {
                size_class_t k = class_of(block_size(p));
                if (p->prev_free != prev || !block_is_free(p) || k.fl != fl || k.sl != sl) {
                    return false;
                }
                ++*free_count;
            }
        }
    }
    return (c->fl_bitmap >> c->fl_count) == 0;
}

bool tlsf_check(tlsf_t tlsf) {
    size_t physical = 0;
    size_t listed = 0;
    return check_blocks(tlsf, &physical) && check_lists(tlsf, &listed) && physical == listed;
}
