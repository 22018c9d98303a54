// Small helpers shared by the whole core: attributes, array sizes, and the heap's
// allocation layer (m_malloc and friends, implemented in py/malloc.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <assert.h>

#include "py/oxconfig.h"
#include "supervisor/shared/translate/translate.h"

#define OX_NORETURN __attribute__((noreturn))
// The double negation reduces any true value to 1, so a masked test such as x & 8 still matches
// the expected constant.
#define OX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define OX_LIKELY(x) __builtin_expect(!!(x), 1)
#define OX_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
// Needs a power of two for a, as the mask clears its low bits: 13 aligned to 8 gives 20 & ~7 = 16.
#define OX_ALIGN_UP(x, a) (((x) + (a) - 1) & ~((a) - 1))

typedef unsigned int uint;
typedef uint8_t byte;

// Flags of m_malloc_helper.
#define M_MALLOC_ENSURE_ZEROED (1)
// Without this bit a failed request returns null; a zero-byte request never raises, even with it.
#define M_MALLOC_RAISE_ERROR (2)
#define M_MALLOC_COLLECT (4)
#define M_MALLOC_WITH_FINALISER (8)

void *m_malloc_helper(size_t num_bytes, uint8_t flags);
void *m_malloc(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
OX_NORETURN void m_malloc_fail(size_t num_bytes);

// Sizes and counts that do not fit a word can never be allocated: MemoryError before trying.
inline size_t m_size_mul(size_t a, size_t b) {
    size_t product;
    if (__builtin_mul_overflow(a, b, &product)) {
        m_malloc_fail(SIZE_MAX);
    }
    return product;
}
inline size_t m_size_add(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        m_malloc_fail(SIZE_MAX);
    }
    return sum;
}

#define m_new(type, num) ((type *)(m_malloc(sizeof(type) * (num))))
#define m_new0(type, num) ((type *)(m_malloc0(sizeof(type) * (num))))
#define m_new_obj(type) (m_new(type, 1))
