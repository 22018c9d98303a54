// The dict object: a header over one hash map (py/map.h), its three views and their
// iterator. Namespaces, sys.modules, keyword dictionaries and attribute tables are dicts; a
// dict in flash has a fixed, ordered map and must not be changed. Implemented in py/objdict.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
} ox_obj_dict_t;

typedef enum {
    OX_DICT_VIEW_ITEMS = 0,
    OX_DICT_VIEW_KEYS = 1,
    OX_DICT_VIEW_VALUES = 2,
} ox_dict_view_kind_t;

// d.keys(), d.values(), d.items(): a live window on the dict.
typedef struct _ox_obj_dict_view_t {
    ox_obj_base_t base;
    ox_obj_t dict;
    ox_dict_view_kind_t kind;
} ox_obj_dict_view_t;

// Walks the dict's table from slot 0; built in the caller's iterator buffer.
typedef struct _ox_obj_dict_view_it_t {
    ox_obj_base_t base;
    ox_dict_view_kind_t kind;
    ox_obj_t dict;
    size_t cur;
} ox_obj_dict_view_it_t;
static_assert(sizeof(ox_obj_dict_view_it_t) <= sizeof(ox_obj_iter_buf_t), "a view iterator fits the buffer");

extern const ox_obj_type_with_slots_t<7> ox_type_dict;
extern const ox_obj_type_with_slots_t<4> ox_type_dict_view;
extern const ox_obj_type_with_slots_t<1> ox_type_dict_view_it;

// A read-only dict over a constant table of (interned name, value) rows.
#define OX_DEFINE_CONST_DICT(dict_name, table_name) \
    constinit const ox_obj_dict_t dict_name = {{&ox_type_dict}, ox_map_rom(table_name)}

ox_obj_t ox_obj_new_dict(size_t n_args);
void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args);
size_t ox_obj_dict_len(ox_obj_t self_in);
// The value stored under key; KeyError carrying the key when there is none.
ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t key);
ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value);
// Removes key; KeyError carrying the key when there is none.
ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key);
// A writable dict of the same type with the same entries (and, for a hashed table, the same
// slot positions).
ox_obj_t ox_obj_dict_copy(ox_obj_t self_in);
bool ox_obj_is_dict_or_ordereddict(ox_obj_t o);
// TypeError (no message) for a dict whose map is fixed.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict);

// BOOL and LEN of a container of len entries (dicts, their views, sets); null for every
// other operator, so that such containers are unhashable.
inline ox_obj_t ox_obj_container_len_unary_op(ox_unary_op_t op, size_t len) {
    if (op == OX_UNARY_OP_BOOL) {
        return ox_obj_new_bool(len != 0);
    }
    return op == OX_UNARY_OP_LEN ? OX_OBJ_NEW_SMALL_INT((ox_int_t)len) : OX_OBJ_NULL;
}

inline ox_map_t *ox_obj_dict_get_map(ox_obj_t dict) { return &((ox_obj_dict_t *)OX_OBJ_TO_PTR(dict))->map; }
