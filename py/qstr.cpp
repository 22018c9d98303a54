// Interned strings: the two static pools built from the generated tables, lookup along the
// pool chain (binary search in the sorted pool), and interning of new strings into pools on
// the collected heap whose bytes are packed into shared no-scan chunks.
#include "py/qstr.h"

#include <string.h>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"

#include "genhdr/qstrpool.generated.inc"

// Interned texts are at most this long: the length is stored in one byte.
static constexpr size_t QSTR_MAX_LEN = 255;
static_assert(OXBEL_QSTR_BYTES_IN_LEN == 1 && sizeof(qstr_len_t) == 1);

// ---- the static pools ------------------------------------------------------------------------

static constexpr qstr_len_t static_lengths[] = {QSTR_STATIC_LENGTHS};
static constexpr qstr_len_t sorted_lengths[] = {QSTR_SORTED_LENGTHS};
static_assert(OX_ARRAY_SIZE(static_lengths) == OX_QSTRnumber_of_static);
static_assert(OX_ARRAY_SIZE(sorted_lengths) == OX_QSTRnumber_of - OX_QSTRnumber_of_static);

// Both pools declare OXBEL_ALLOC_QSTR_ENTRIES_INIT slots: the value only seeds the size of the
// first dynamic pool (twice as many). The length tables are read-only; the cast only fits
// them to the pool record, whose lengths are written for dynamic pools alone.
constinit const qstr_pool_t ox_qstr_const_pool_static = {
    nullptr, 0, 0, OXBEL_ALLOC_QSTR_ENTRIES_INIT, OX_QSTRnumber_of_static,
    const_cast<qstr_len_t *>(static_lengths), {QSTR_STATIC_TEXTS}};

constinit const qstr_pool_t ox_qstr_const_pool = {
    &ox_qstr_const_pool_static, OX_QSTRnumber_of_static, 1, OXBEL_ALLOC_QSTR_ENTRIES_INIT,
    OX_QSTRnumber_of - OX_QSTRnumber_of_static, const_cast<qstr_len_t *>(sorted_lengths), {QSTR_SORTED_TEXTS}};

void qstr_init(void) {
    OX_STATE_VM(last_pool) = &ox_qstr_const_pool;
    OX_STATE_VM(qstr_last_chunk) = nullptr;
    OX_STATE_VM(qstr_last_alloc) = 0;
    OX_STATE_VM(qstr_last_used) = 0;
}

// The dynamic pools and chunks are simply dropped: the heap they live in goes with them.
void qstr_reset(void) {
    qstr_init();
}

// ---- hashing and lookup ----------------------------------------------------------------------

// The pool holding id *q; *q becomes the entry's index in it.
static const qstr_pool_t *find_qstr(qstr *q) {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    while (*q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *q -= pool->total_prev_len;
    assert(*q < pool->len);
    return pool;
}

// First and last entry of a pool that can hold str: the whole pool, narrowed by bisection
// when the pool is sorted. The probe is compared over its own length only.
static void pool_search_range(const qstr_pool_t *pool, const char *str, size_t str_len, size_t *low, size_t *high) {
    size_t lo = 0;
    size_t hi = pool->len - 1;
    if (pool->is_sorted) {
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (strncmp(str, pool->qstrs[mid], str_len) <= 0) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
    }
    *low = lo;
    *high = hi;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return OX_QSTR_;
    }
    for (const qstr_pool_t *pool = OX_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t low, high;
        pool_search_range(pool, str, str_len, &low, &high);
        for (size_t at = low; at <= high; at++) {
            if (pool->lengths[at] == str_len && memcmp(pool->qstrs[at], str, str_len) == 0) {
                return pool->total_prev_len + at;
            }
        }
    }
    return OX_QSTRnull;
}

// ---- adding ----------------------------------------------------------------------------------

// Room for n more bytes in the current chunk: grown in place if possible, else the chunk is
// trimmed to what it holds and a new one is started.
static char *chunk_reserve(size_t n) {
    char *chunk = OX_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && OX_STATE_VM(qstr_last_used) + n > OX_STATE_VM(qstr_last_alloc)) {
        if (m_realloc_maybe(chunk, OX_STATE_VM(qstr_last_alloc) + n, false) != nullptr) {
            OX_STATE_VM(qstr_last_alloc) += n;
        } else {
            // Its first string stays referenced by a pool, which keeps the chunk alive.
            m_realloc_maybe(chunk, OX_STATE_VM(qstr_last_used), false);
            OX_STATE_VM(qstr_last_chunk) = nullptr;
        }
    }
    if (OX_STATE_VM(qstr_last_chunk) == nullptr) {
        size_t size = n > OXBEL_ALLOC_QSTR_CHUNK_INIT ? n : OXBEL_ALLOC_QSTR_CHUNK_INIT;
        chunk = (char *)m_malloc_maybe_without_collect(size);
        if (chunk == nullptr) {
            size = n;
            chunk = (char *)m_malloc_maybe_without_collect(size);
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        OX_STATE_VM(qstr_last_chunk) = chunk;
        OX_STATE_VM(qstr_last_alloc) = size;
        OX_STATE_VM(qstr_last_used) = 0;
    }
    char *dest = OX_STATE_VM(qstr_last_chunk) + OX_STATE_VM(qstr_last_used);
    OX_STATE_VM(qstr_last_used) += n;
    return dest;
}

// The static pools are never written, even while the sorted one holds fewer entries than
// the slots it declares.
static bool pool_is_full(const qstr_pool_t *pool) {
    return pool->len >= pool->alloc || pool == &ox_qstr_const_pool;
}

// A new, empty pool with twice the slots of the newest one: record, text pointers and
// lengths in one scanned block.
static void pool_grow(void) {
    const qstr_pool_t *last = OX_STATE_VM(last_pool);
    size_t alloc = 2 * last->alloc;
    size_t bytes = sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_len_t));
    qstr_pool_t *pool = (qstr_pool_t *)m_malloc_maybe(bytes);
    if (pool == nullptr) {
        OX_STATE_VM(qstr_last_chunk) = nullptr;
        m_malloc_fail(bytes);
    }
    pool->prev = last;
    pool->total_prev_len = last->total_prev_len + last->len;
    pool->is_sorted = 0;
    pool->alloc = alloc;
    pool->len = 0;
    pool->lengths = (qstr_len_t *)&pool->qstrs[alloc];
    OX_STATE_VM(last_pool) = pool;
}

static qstr pool_append(const char *text, size_t len) {
    if (pool_is_full(OX_STATE_VM(last_pool))) {
        pool_grow();
    }
    // Only dynamic pools reach this point, and those live on the heap.
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(OX_STATE_VM(last_pool));
    size_t at = pool->len;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != OX_QSTRnull) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("name too long"));
    }
    char *text = chunk_reserve(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    return pool_append(text, len);
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

// ---- reading ---------------------------------------------------------------------------------

size_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return qstr_compute_hash((const uint8_t *)pool->qstrs[q], pool->lengths[q]);
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->lengths[q];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->qstrs[q];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_qstr(&q);
    *len = pool->lengths[q];
    return (const uint8_t *)pool->qstrs[q];
}
