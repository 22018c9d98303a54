// The dict object: a header over one hash map (py/map.h). Namespaces, sys.modules, keyword
// dictionaries and attribute tables are dicts; a dict in flash has a fixed, ordered map and
// must not be changed. Implemented in py/objdict.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
} ox_obj_dict_t;

extern const ox_obj_type_with_slots_t<4> ox_type_dict;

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
bool ox_obj_is_dict_or_ordereddict(ox_obj_t o);
// TypeError (no message) for a dict whose map is fixed.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict);

inline ox_map_t *ox_obj_dict_get_map(ox_obj_t dict) { return &((ox_obj_dict_t *)OX_OBJ_TO_PTR(dict))->map; }
