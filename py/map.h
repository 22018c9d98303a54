// Hash maps and sets: the key/value table under dicts, module globals, attribute tables and
// keyword arguments (open addressing with linear probing, or a fixed array searched in
// order), and the element table under set objects. Implemented in py/map.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

// ---- maps ------------------------------------------------------------------------------------

// An empty slot has the null key; a deleted one holds OX_OBJ_SENTINEL until reused.
typedef struct _ox_map_elem_t {
    ox_obj_t key;
    ox_obj_t value;
} ox_map_elem_t;

// Rows of constant tables in flash: the same layout, so a fixed map borrows them in place.
typedef ox_map_elem_t ox_rom_map_elem_t;

typedef struct _ox_map_t {
    size_t all_keys_are_qstrs : 1; // every key stored so far is an interned-string word
    size_t is_fixed : 1;           // the table is borrowed (flash or a caller's array): lookups only
    size_t is_ordered : 1;         // the table is `used` rows searched in order, not hashed
    size_t is_class_locals : 1;    // a class's own namespace: a new key bumps ox_class_epoch
    size_t used : 28;
    size_t alloc;
    ox_map_elem_t *table;
} ox_map_t;
static_assert(sizeof(ox_map_t) == 12, "a map is three words");

typedef enum {
    OX_MAP_LOOKUP = 0,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    OX_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
} ox_map_lookup_kind_t;

// The map over n constant rows keyed by interned names, built at compile time.
constexpr ox_map_t ox_map_rom_rows(const ox_rom_map_elem_t *rows, size_t n) {
    return ox_map_t{.all_keys_are_qstrs = 1,
                    .is_fixed = 1,
                    .is_ordered = 1,
                    .is_class_locals = 0,
                    .used = n,
                    .alloc = n,
                    .table = const_cast<ox_map_elem_t *>(rows)};
}

// The map over a constant table of rows keyed by interned names, built at compile time.
template <size_t N>
constexpr ox_map_t ox_map_rom(const ox_rom_map_elem_t (&table)[N]) {
    return ox_map_rom_rows(table, N);
}

// The next table size at or above x, along a fixed list of prime-like sizes.
size_t get_hash_alloc_greater_or_equal_to(size_t x);

void ox_map_init(ox_map_t *map, size_t n);
void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table);
void ox_map_deinit(ox_map_t *map);
void ox_map_clear(ox_map_t *map);
// The element for key, or null. An added element has a null value for the caller to fill; a
// removed one still shows its old value, which the caller takes.
ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind);

// Counts the changes that can move where a class attribute is found: a key added to any
// class's namespace, a class made. Caches of class lookups are valid while it stays the same.
extern uint32_t ox_class_epoch;

// The interned-name cache: where an interned key was last found in a map, since names,
// attributes and methods are looked up in the same few maps over and over. An entry is only a
// hint, checked against the live map on every use (its table, its size, the key in the slot),
// so it can never answer with a stale slot; it holds no reference and is not a collector
// root. Lookups fill it; the name opcodes probe it inline before calling ox_map_lookup.
typedef struct _ox_name_cache_entry_t {
    const ox_map_t *map;
    const ox_map_elem_t *table;
    uint16_t qst;
    uint16_t slot;
    uint32_t unused; // to 16 bytes: an entry's address is then a shift of its index
} ox_name_cache_entry_t;
#define OX_NAME_CACHE_BITS (6)
#define OX_NAME_CACHE_SIZE (1u << OX_NAME_CACHE_BITS)
extern ox_name_cache_entry_t ox_name_cache[OX_NAME_CACHE_SIZE];

// Fibonacci hashing of map and name together: the top bits of the product depend on every bit
// of both, so maps whose addresses differ only high up (flash tables, heap blocks) do not
// share slots.
__attribute__((always_inline)) inline ox_name_cache_entry_t *ox_name_cache_entry(const ox_map_t *map, qstr qst) {
    uint32_t h = ((uint32_t)(uintptr_t)map ^ (uint32_t)qst) * 0x9E3779B1u;
    return &ox_name_cache[h >> (32 - OX_NAME_CACHE_BITS)];
}

// A plain lookup of an interned name that leaves its slot in the cache whatever the map's size
// (other lookups in small maps scan them instead): for the name opcodes.
ox_map_elem_t *ox_map_find_name(ox_map_t *map, qstr qst);

// The slot of qst in map if the cache knows it, else null (not found, or not known).
__attribute__((always_inline)) inline ox_map_elem_t *ox_map_cached_elem(ox_map_t *map, qstr qst) {
    const ox_name_cache_entry_t *e = ox_name_cache_entry(map, qst);
    if (e->map != map || e->qst != qst || e->table != map->table || e->slot >= map->alloc) {
        return nullptr;
    }
    ox_map_elem_t *elem = &map->table[e->slot];
    return elem->key == OX_OBJ_NEW_QSTR(qst) ? elem : nullptr;
}

// Up to this many slots, an interned key is looked for in a map of interned keys by comparing
// words along the whole table: cheaper than hashing or the cache, for a find or a miss alike
// (the members of an instance, small class and module dicts). Only plain lookups take it: an
// insertion must land where probing puts it.
#define OX_MAP_SMALL_SCAN_ALLOC (8)

inline bool ox_map_is_scanned(const ox_map_t *map) {
    return map->alloc <= OX_MAP_SMALL_SCAN_ALLOC && map->all_keys_are_qstrs && !map->is_ordered;
}

// The slot holding the interned key in a scanned map, or null: the answer either way.
__attribute__((always_inline)) inline ox_map_elem_t *ox_map_scan(ox_map_t *map, ox_obj_t key) {
    for (ox_map_elem_t *elem = map->table, *end = elem + map->alloc; elem < end; elem++) {
        if (elem->key == key) {
            return elem;
        }
    }
    return nullptr;
}

// The slot of qst when it can be found cheaply: by scanning a small table of interned keys,
// or from the name cache. Null when not found that way (it may still be in the map).
__attribute__((always_inline)) inline ox_map_elem_t *ox_map_quick_find(ox_map_t *map, qstr qst) {
    return ox_map_is_scanned(map) ? ox_map_scan(map, OX_OBJ_NEW_QSTR(qst)) : ox_map_cached_elem(map, qst);
}
void ox_map_rehash(ox_map_t *map);

inline bool ox_map_slot_is_filled(const ox_map_t *map, size_t pos) {
    assert(pos < map->alloc);
    ox_obj_t key = map->table[pos].key;
    return key != OX_OBJ_NULL && key != OX_OBJ_SENTINEL;
}

// ---- sets ------------------------------------------------------------------------------------

typedef struct _ox_set_t {
    size_t alloc;
    size_t used;
    ox_obj_t *table; // null = empty slot, OX_OBJ_SENTINEL = deleted
} ox_set_t;

void ox_set_init(ox_set_t *set, size_t n);
// The element found or added, or null. The kind's bit 0 adds, bit 1 removes.
ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t elem, ox_map_lookup_kind_t kind);
void ox_set_rehash(ox_set_t *set);
ox_obj_t ox_set_remove_first(ox_set_t *set);
void ox_set_clear(ox_set_t *set);

inline bool ox_set_slot_is_filled(const ox_set_t *set, size_t pos) {
    assert(pos < set->alloc);
    ox_obj_t elem = set->table[pos];
    return elem != OX_OBJ_NULL && elem != OX_OBJ_SENTINEL;
}
