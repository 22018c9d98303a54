// The list object: a capacity, a length and a separately allocated item array whose unused
// slots are kept zero (so that the collector keeps nothing stale alive). Implemented in
// py/objlist.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _ox_obj_list_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t len;
    ox_obj_t *items;
} ox_obj_list_t;

extern const ox_obj_type_with_slots_t<7> ox_type_list;

// n items copied from items, or zero when items is null; room for at least 4.
ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items);
// Makes o an empty-slotted list of length n (for lists embedded in other records).
void ox_obj_list_init(ox_obj_list_t *o, size_t n);
// Returns None.
ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg);
void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
// Shortens the list to len (len must not exceed the current length).
void ox_obj_list_set_len(ox_obj_t self_in, size_t len);
void ox_obj_list_store(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
// list.sort(*, key=None, reverse=False) with args[0] the list; returns None.
ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
