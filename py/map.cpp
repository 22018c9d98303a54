// Hash maps and sets: open addressing with linear probing and deletion markers, growth only
// when the table is full (along a fixed size list), the interned-key shortcut, and fixed
// tables searched in order. Keys are hashed through the HASH operator and compared with
// ox_obj_equal.
#include "py/map.h"

#include "py/misc.h"
#include "py/objstr.h"
#include "py/runtime.h"

// ---- table sizes -----------------------------------------------------------------------------

// Prime-like sizes spread small-integer and string hashes over the slots; the small even ones
// keep tiny dicts tiny.
static constexpr uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691,
    919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(OX_ARRAY_SIZE(hash_allocation_sizes) == 34);

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    return (x + x / 2) | 1; // beyond the list: grow by half, odd
}

// ---- the start slot of a hash ----------------------------------------------------------------

// hash % alloc with no division in the common case, a 16-bit hash (every string hash) and a
// table of fewer than 256 slots: with m = 65536 / alloc (65535 for one slot), hash * m >> 16
// fits 32 bits and is the quotient or one less, so one subtraction at most ends the remainder.
static constexpr size_t RECIPROCAL_ALLOCS = 256;

struct hash_reciprocals_t {
    uint16_t of[RECIPROCAL_ALLOCS];
};

static constexpr hash_reciprocals_t make_hash_reciprocals(void) {
    hash_reciprocals_t r = {};
    for (size_t alloc = 1; alloc < RECIPROCAL_ALLOCS; alloc++) {
        size_t m = 65536 / alloc;
        r.of[alloc] = (uint16_t)(m > 0xffff ? 0xffff : m);
    }
    return r;
}

static constexpr hash_reciprocals_t hash_reciprocals = make_hash_reciprocals();

static size_t hash_start_slot(uint32_t hash, size_t alloc) {
    if (hash > 0xffff || alloc >= RECIPROCAL_ALLOCS) {
        return hash % alloc;
    }
    uint32_t rest = hash - ((hash * hash_reciprocals.of[alloc]) >> 16) * (uint32_t)alloc;
    return rest >= alloc ? rest - alloc : rest;
}

// ---- probing, shared by maps and sets --------------------------------------------------------

static ox_obj_t &slot_key(ox_map_elem_t &elem) {
    return elem.key;
}
static ox_obj_t &slot_key(ox_obj_t &elem) {
    return elem;
}

// Where a probe ended: the matching slot, or else the slot an insertion would take (the
// first deleted slot on the path, else the empty slot that ended it; null when the whole
// table is filled). restart: an equality test ran code that changed the table, so the probe
// must begin again on the table as it is now.
template <typename Slot>
struct probe_t {
    Slot *match;
    Slot *vacant;
    bool restart;
};

// The shape of a table as a probe found it. Generic equality may run user code (__eq__),
// which may add, remove or regrow the very table being probed; a probe that sees the shape
// change stops instead of reading a table that may have been freed.
template <typename Owner>
struct table_shape_t {
    const void *table;
    size_t alloc;
    size_t used;
    explicit table_shape_t(const Owner *o) : table(o->table), alloc(o->alloc), used(o->used) {}
    bool same_as(const Owner *o) const { return o->table == table && o->alloc == alloc && o->used == used; }
};

// The probe loop runs these for every occupied slot it passes: kept inline and free of calls
// until two strs with equal hashes must have their bytes compared.
#define MAP_INLINE inline __attribute__((always_inline))

static MAP_INLINE bool is_exact_str_object(ox_obj_t o) {
    return ox_obj_is_obj(o) && ((const ox_obj_base_t *)o.p)->type == &ox_type_str;
}

static MAP_INLINE bool is_plain_str(ox_obj_t o) {
    return ox_obj_is_qstr(o) || is_exact_str_object(o);
}

// Two plain strs are told apart by their stored hashes and bytes, and two different small
// ints are unequal, without the generic equality chain; anything else goes through it (1, 1.0
// and True are one key), and *generic is set: that may have run user code. Distinct interned
// words are distinct strings.
static MAP_INLINE bool keys_equal(ox_obj_t stored, ox_obj_t key, bool key_is_str, uint32_t hash, bool *generic) {
    if (key_is_str) {
        if (ox_obj_is_qstr(stored)) {
            return !ox_obj_is_qstr(key) && qstr_hash(OX_OBJ_QSTR_VALUE(stored)) == hash && ox_obj_str_equal(stored, key);
        }
        if (is_exact_str_object(stored)) {
            size_t stored_hash = ((const ox_obj_str_t *)stored.p)->hash;
            return (stored_hash == 0 || stored_hash == hash) && ox_obj_str_equal(stored, key);
        }
    }
    if (ox_obj_is_small_int(stored) && ox_obj_is_small_int(key)) {
        return false; // the words differ
    }
    *generic = true;
    return ox_obj_equal(stored, key);
}

// Passes over the slots that hold exact str objects whose stored hash differs from hash:
// certainly not the key. Returns the first slot that needs a closer look (or to). Long runs
// of such slots are common: similar texts have close hashes.
// Out of line, so that the loop keeps its few values in registers.
template <typename Slot>
__attribute__((noinline)) static Slot *skip_other_strs(Slot *slot, Slot *to, uint32_t hash) {
    const ox_obj_type_t *const str_type = &ox_type_str;
    for (; slot < to; slot++) {
        ox_uint_t k = slot_key(*slot).u;
        // Immediates, empty slots (0) and deletion markers (4) need a closer look.
        if ((k & 3) != 0 || k <= OX_OBJ_SENTINEL.u) {
            break;
        }
        const ox_obj_str_t *s = (const ox_obj_str_t *)k;
        if (s->base.type != str_type) {
            break;
        }
        size_t h = s->hash;
        if (h == hash || h == 0) {
            break;
        }
    }
    return slot;
}

// The probe from the key's start slot to the end of the table, then from the front back to
// the start slot: two plain runs, with no wrap test per slot.
template <typename Slot, typename Owner>
static probe_t<Slot> table_probe(Owner *owner, uint32_t hash, ox_obj_t key, bool ptrs_only) {
    Slot *table = owner->table;
    size_t alloc = owner->alloc;
    table_shape_t<Owner> shape(owner);
    Slot *start = &table[hash_start_slot(hash, alloc)];
    Slot *vacant = nullptr;
    bool key_is_str = !ptrs_only && is_plain_str(key);
    Slot *from = start, *to = table + alloc;
    for (int run = 0; run < 2; run++, from = table, to = start) {
        for (Slot *slot = from; slot < to; slot++) {
            if (key_is_str && (slot = skip_other_strs(slot, to, hash)) == to) {
                break;
            }
            ox_obj_t k = slot_key(*slot);
            if (k == key) {
                return {slot, nullptr, false};
            }
            if ((k.u & ~OX_OBJ_SENTINEL.u) == 0) { // empty (0) or a deletion marker (4)
                if (k == OX_OBJ_NULL) {
                    return {nullptr, vacant != nullptr ? vacant : slot, false};
                }
                if (vacant == nullptr) {
                    vacant = slot;
                }
            } else if (!ptrs_only) {
                bool generic = false;
                bool equal = keys_equal(k, key, key_is_str, hash, &generic);
                if (generic && !shape.same_as(owner)) {
                    return {nullptr, nullptr, true};
                }
                if (equal) {
                    return {slot, nullptr, false};
                }
            }
        }
    }
    return {nullptr, vacant, false};
}

// The slot a key of a fresh table (no deletion markers, every key distinct) goes to: the
// first empty one on its probe path, which is where an adding lookup would put it.
template <typename Slot>
static Slot *table_place(Slot *table, size_t alloc, uint32_t hash) {
    size_t pos = hash_start_slot(hash, alloc);
    while (slot_key(table[pos]) != OX_OBJ_NULL) {
        pos = pos + 1 == alloc ? 0 : pos + 1;
    }
    return &table[pos];
}

// Empties a slot. It must become a deletion marker unless the next slot is empty, since a
// probe for some other key may run on through it.
template <typename Slot>
static void table_delete(Slot *table, size_t alloc, Slot *slot) {
    size_t next = (size_t)(slot - table) + 1;
    if (next == alloc) {
        next = 0;
    }
    slot_key(*slot) = slot_key(table[next]) == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
}

static uint32_t obj_hash(ox_obj_t o) {
    return (uint32_t)OX_OBJ_SMALL_INT_VALUE(ox_unary_op(OX_UNARY_OP_HASH, o));
}

// Plain strs carry their hash; everything else is hashed through the HASH operator.
static uint32_t map_key_hash(ox_obj_t key) {
    if (ox_obj_is_qstr(key)) {
        return (uint32_t)qstr_hash(OX_OBJ_QSTR_VALUE(key));
    }
    return is_exact_str_object(key) ? (uint32_t)ox_obj_str_get_hash(key) : obj_hash(key);
}

static uint32_t slot_hash(const ox_map_elem_t &, ox_obj_t key) { return map_key_hash(key); }
static uint32_t slot_hash(const ox_obj_t &, ox_obj_t elem) { return obj_hash(elem); }

// Moves the owner (a map or a set) to a table of the next size, re-adding its keys in old
// slot order. Hashing a key may run user code (__hash__) that changes this very table; the
// new table is therefore only installed once every key is placed, and begun again if the
// owner changed meanwhile.
template <typename Slot, typename Owner>
static void table_regrow(Owner *owner) {
    for (;;) {
        Slot *old_table = owner->table;
        size_t old_alloc = owner->alloc;
        table_shape_t<Owner> shape(owner);
        size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
        Slot *new_table = m_new0(Slot, new_alloc); // may raise: the owner is still intact
        size_t used = 0;
        bool disturbed = false;
        for (size_t i = 0; i < old_alloc && !disturbed; i++) {
            ox_obj_t key = slot_key(old_table[i]);
            if (key == OX_OBJ_NULL || key == OX_OBJ_SENTINEL) {
                continue;
            }
            uint32_t hash = slot_hash(old_table[i], key);
            disturbed = !shape.same_as(owner);
            if (!disturbed) {
                *table_place(new_table, new_alloc, hash) = old_table[i];
                used++;
            }
        }
        if (disturbed) {
            m_free(new_table);
            continue;
        }
        owner->alloc = new_alloc;
        owner->used = used;
        owner->table = new_table;
        m_free(old_table);
        return;
    }
}

static bool kind_adds(ox_map_lookup_kind_t kind) {
    return (kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
}
static bool kind_removes(ox_map_lookup_kind_t kind) {
    return (kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
}

// ---- maps ------------------------------------------------------------------------------------

void ox_map_init(ox_map_t *map, size_t n) {
    map->table = m_new0(ox_map_elem_t, n); // null for 0
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
    map->is_class_locals = 0;
}

uint32_t ox_class_epoch = 1;

void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->is_class_locals = 0;
    map->table = reinterpret_cast<ox_map_elem_t *>(const_cast<ox_obj_t *>(table));
}

void ox_map_deinit(ox_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->used = 0;
    map->alloc = 0;
}

void ox_map_clear(ox_map_t *map) {
    ox_map_deinit(map);
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

void ox_map_rehash(ox_map_t *map) {
    table_regrow<ox_map_elem_t>(map);
    bool all_qstrs = true;
    for (size_t i = 0; i < map->alloc && all_qstrs; i++) {
        ox_obj_t key = map->table[i].key;
        all_qstrs = key == OX_OBJ_NULL || ox_obj_is_qstr(key);
    }
    map->all_keys_are_qstrs = all_qstrs;
}

static ox_map_elem_t *ordered_lookup(ox_map_t *map, ox_obj_t key, bool ptrs_only) {
    for (ox_map_elem_t *elem = map->table, *end = elem + map->used; elem < end; elem++) {
        if (elem->key == key || (!ptrs_only && ox_obj_equal(elem->key, key))) {
            return elem;
        }
    }
    return nullptr;
}


// ---- the interned-name cache -----------------------------------------------------------------

// The interned-name cache (see py/map.h). Direct-mapped, a few loops' worth of names.
ox_name_cache_entry_t ox_name_cache[OX_NAME_CACHE_SIZE];

static void name_cache_note(ox_map_t *map, ox_obj_t key, ox_map_elem_t *elem) {
    qstr qst = OX_OBJ_QSTR_VALUE(key);
    size_t slot = (size_t)(elem - map->table);
    if (qst > 0xffff || slot > 0xffff) {
        return;
    }
    *ox_name_cache_entry(map, qst) = {map, map->table, (uint16_t)qst, (uint16_t)slot, 0};
}

static ox_map_elem_t *map_lookup_uncached(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind);

ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind) {
    if (!ox_obj_is_qstr(key) || kind_removes(kind)) {
        return map_lookup_uncached(map, key, kind);
    }
    if (kind == OX_MAP_LOOKUP && ox_map_is_scanned(map)) {
        return ox_map_scan(map, key);
    }
    ox_map_elem_t *elem = ox_map_cached_elem(map, OX_OBJ_QSTR_VALUE(key));
    if (elem != nullptr) {
        return elem;
    }
    elem = map_lookup_uncached(map, key, kind);
    if (elem != nullptr) {
        name_cache_note(map, key, elem);
    }
    return elem;
}

ox_map_elem_t *ox_map_find_name(ox_map_t *map, qstr qst) {
    ox_obj_t key = OX_OBJ_NEW_QSTR(qst);
    ox_map_elem_t *elem = ox_map_lookup(map, key, OX_MAP_LOOKUP);
    if (elem != nullptr && ox_map_is_scanned(map)) {
        name_cache_note(map, key, elem); // a hashed lookup has noted it already
    }
    return elem;
}

static ox_map_elem_t *map_lookup_uncached(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind) {
    assert(!map->is_fixed || kind == OX_MAP_LOOKUP);
    bool adding = kind_adds(kind);

    // With only interned keys stored, word comparison decides, except for a str object
    // (its text must be compared) and keys that cannot be present at all.
    bool ptrs_only = map->all_keys_are_qstrs;
    if (ptrs_only && !ox_obj_is_qstr(key)) {
        if (ox_obj_is_exact_type(key, &ox_type_str)) {
            ptrs_only = false;
        } else if (!adding) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return ordered_lookup(map, key, ptrs_only);
    }
    if (map->alloc == 0) {
        if (!adding) {
            return nullptr;
        }
        ox_map_rehash(map);
    }

    uint32_t hash = map_key_hash(key);
    for (;;) {
        probe_t<ox_map_elem_t> p = table_probe<ox_map_elem_t>(map, hash, key, ptrs_only);
        if (p.restart) {
            continue;
        }
        if (p.match != nullptr) {
            if (kind_removes(kind)) {
                map->used--;
                table_delete(map->table, map->alloc, p.match);
            }
            return p.match;
        }
        if (!adding) {
            return nullptr;
        }
        if (p.vacant != nullptr) {
            map->used++;
            p.vacant->key = key;
            p.vacant->value = OX_OBJ_NULL;
            if (!ox_obj_is_qstr(key)) {
                map->all_keys_are_qstrs = 0;
            }
            if (map->is_class_locals) {
                ox_class_epoch++;
            }
            return p.vacant;
        }
        ox_map_rehash(map); // every slot filled: grow and probe again
    }
}

// ---- sets ------------------------------------------------------------------------------------

void ox_set_init(ox_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = m_new0(ox_obj_t, n); // null for 0
}

void ox_set_rehash(ox_set_t *set) { table_regrow<ox_obj_t>(set); }

ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t elem, ox_map_lookup_kind_t kind) {
    bool adding = kind_adds(kind);
    if (set->alloc == 0) {
        if (!adding) {
            return OX_OBJ_NULL;
        }
        ox_set_rehash(set);
    }
    uint32_t hash = obj_hash(elem);
    for (;;) {
        probe_t<ox_obj_t> p = table_probe<ox_obj_t>(set, hash, elem, false);
        if (p.restart) {
            continue;
        }
        if (p.match != nullptr) {
            ox_obj_t found = *p.match;
            if (kind_removes(kind)) {
                set->used--;
                table_delete(set->table, set->alloc, p.match);
            }
            return found;
        }
        if (!adding) {
            return OX_OBJ_NULL;
        }
        if (p.vacant != nullptr) {
            set->used++;
            *p.vacant = elem;
            return elem;
        }
        ox_set_rehash(set);
    }
}

ox_obj_t ox_set_remove_first(ox_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (ox_set_slot_is_filled(set, pos)) {
            ox_obj_t elem = set->table[pos];
            set->used--;
            table_delete(set->table, set->alloc, &set->table[pos]);
            return elem;
        }
    }
    return OX_OBJ_NULL;
}

void ox_set_clear(ox_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
