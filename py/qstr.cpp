// Interned strings: the two static pools built from the generated tables, lookup through a
// hash index over the static ids and along the chain of run-time pools, and interning of new
// strings into pools on the collected heap whose bytes are packed into shared no-scan chunks.
// Every entry keeps its hash (in flash for the static pools), so no hash is computed twice.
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
static constexpr uint16_t static_hashes[] = {QSTR_STATIC_HASHES};
static constexpr uint16_t sorted_hashes[] = {QSTR_SORTED_HASHES};
static_assert(OX_ARRAY_SIZE(static_hashes) == OX_QSTRnumber_of_static);
static_assert(OX_ARRAY_SIZE(sorted_hashes) == OX_QSTRnumber_of - OX_QSTRnumber_of_static);

// Open-addressed by hash, probed linearly, 0 for an empty slot; at most half full.
static constexpr uint16_t static_index[QSTR_INDEX_SIZE] = {QSTR_INDEX};
static_assert((QSTR_INDEX_SIZE & (QSTR_INDEX_SIZE - 1)) == 0 && QSTR_INDEX_SIZE >= 2 * OX_QSTRnumber_of);

// Both pools declare OXBEL_ALLOC_QSTR_ENTRIES_INIT slots: the value only seeds the size of the
// first dynamic pool (twice as many). The length tables are read-only; the cast only fits
// them to the pool record, whose lengths are written for dynamic pools alone.
constinit const qstr_pool_t ox_qstr_const_pool_static = {
    nullptr, 0, 0, OXBEL_ALLOC_QSTR_ENTRIES_INIT, OX_QSTRnumber_of_static,
    const_cast<qstr_len_t *>(static_lengths), const_cast<uint16_t *>(static_hashes), {QSTR_STATIC_TEXTS}};

constinit const qstr_pool_t ox_qstr_const_pool = {
    &ox_qstr_const_pool_static, OX_QSTRnumber_of_static, 1, OXBEL_ALLOC_QSTR_ENTRIES_INIT,
    OX_QSTRnumber_of - OX_QSTRnumber_of_static, const_cast<qstr_len_t *>(sorted_lengths),
    const_cast<uint16_t *>(sorted_hashes), {QSTR_SORTED_TEXTS}};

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

static bool entry_matches(const qstr_pool_t *pool, size_t at, const char *str, size_t len, size_t hash) {
    return pool->hashes[at] == hash && pool->lengths[at] == len && memcmp(pool->qstrs[at], str, len) == 0;
}

// Each byte string has one id, so the run-time pools and the static index can be searched in
// either order; the run-time pools are scanned newest first, comparing the stored hash first.
qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash) {
    if (str_len == 0) {
        return OX_QSTR_;
    }
    for (const qstr_pool_t *pool = OX_STATE_VM(last_pool); pool != &ox_qstr_const_pool; pool = pool->prev) {
        for (size_t at = pool->len; at-- > 0;) {
            if (entry_matches(pool, at, str, str_len, hash)) {
                return pool->total_prev_len + at;
            }
        }
    }
    for (size_t slot = hash & (QSTR_INDEX_SIZE - 1);; slot = (slot + 1) & (QSTR_INDEX_SIZE - 1)) {
        qstr q = static_index[slot];
        if (q == OX_QSTRnull) {
            return OX_QSTRnull;
        }
        const qstr_pool_t *pool = q < OX_QSTRnumber_of_static ? &ox_qstr_const_pool_static : &ox_qstr_const_pool;
        if (entry_matches(pool, q - pool->total_prev_len, str, str_len, hash)) {
            return q;
        }
    }
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    return qstr_find_strn_hashed(str, str_len, qstr_compute_hash((const uint8_t *)str, str_len));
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

// A new, empty pool with twice the slots of the newest one: record, text pointers, hashes
// and lengths in one scanned block.
static void pool_grow(void) {
    const qstr_pool_t *last = OX_STATE_VM(last_pool);
    size_t alloc = 2 * last->alloc;
    size_t bytes = sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(uint16_t) + sizeof(qstr_len_t));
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
    pool->hashes = (uint16_t *)&pool->qstrs[alloc];
    pool->lengths = (qstr_len_t *)&pool->hashes[alloc];
    OX_STATE_VM(last_pool) = pool;
}

static qstr pool_append(const char *text, size_t len, size_t hash) {
    if (pool_is_full(OX_STATE_VM(last_pool))) {
        pool_grow();
    }
    // Only dynamic pools reach this point, and those live on the heap.
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(OX_STATE_VM(last_pool));
    size_t at = pool->len;
    pool->lengths[at] = (qstr_len_t)len;
    pool->hashes[at] = (uint16_t)hash;
    pool->qstrs[at] = text;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

qstr qstr_from_strn(const char *str, size_t len) {
    size_t hash = qstr_compute_hash((const uint8_t *)str, len);
    qstr q = qstr_find_strn_hashed(str, len, hash);
    if (q != OX_QSTRnull) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("name too long"));
    }
    char *text = chunk_reserve(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    return pool_append(text, len, hash);
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

// ---- reading ---------------------------------------------------------------------------------

size_t qstr_hash(qstr q) {
    if (q < OX_QSTRnumber_of) {
        return q < OX_QSTRnumber_of_static ? static_hashes[q] : sorted_hashes[q - OX_QSTRnumber_of_static];
    }
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->hashes[q];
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
