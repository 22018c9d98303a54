// Interned strings: each distinct byte string is stored once and named by a small integer.
// The built-in strings live in two static pools in flash with ids fixed at build time
// (generated into genhdr/qstrdefs.generated.h); strings interned at run time go into pools
// on the collected heap and vanish at qstr_reset.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uintptr_t qstr;
typedef uint8_t qstr_len_t;

#include "genhdr/qstrdefs.generated.h"

// Hashes are 16 bits and never 0.
#define Q_HASH_MASK (0xffffu)

typedef struct _qstr_pool_t {
    const struct _qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_len_t *lengths;
    uint16_t *hashes; // each entry's hash, kept so that lookups and maps never recompute it
    const char *qstrs[];
} qstr_pool_t;

// The built-in pools in flash: ids 0 ... OX_QSTRnumber_of_static - 1 in their fixed order,
// then the sorted pool up to OX_QSTRnumber_of - 1.
extern const qstr_pool_t ox_qstr_const_pool_static;
extern const qstr_pool_t ox_qstr_const_pool;

void qstr_init(void);
void qstr_reset(void);

// The hash of a text, in constant expressions too (texts of flash objects); never 0, which
// means "not computed yet" in str objects.
template <typename C>
constexpr size_t qstr_hash_of(const C *data, size_t len) {
    uint32_t hash = 5381;
    for (size_t i = 0; i < len; i++) {
        hash = (hash * 33) ^ (uint8_t)data[i];
    }
    hash &= Q_HASH_MASK;
    return hash == 0 ? 1 : hash;
}
inline size_t qstr_compute_hash(const uint8_t *data, size_t len) { return qstr_hash_of(data, len); }
qstr qstr_find_strn(const char *str, size_t str_len); // OX_QSTRnull when not interned
// The same, for a caller that has the bytes' hash (qstr_compute_hash) at hand already.
qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

size_t qstr_hash(qstr q);
const char *qstr_str(qstr q);
size_t qstr_len(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);
