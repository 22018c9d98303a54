// Cells: the one-word boxes that hold a variable shared between a function and the inner
// functions that close over it. A cell holding the null word is empty (unbound).
#pragma once

#include "py/obj.h"

typedef struct _ox_obj_cell_t {
    ox_obj_base_t base;
    ox_obj_t obj;
} ox_obj_cell_t;

extern const ox_obj_type_with_slots_t<0> ox_type_cell;

ox_obj_t ox_obj_new_cell(ox_obj_t obj);

inline ox_obj_t ox_obj_cell_get(ox_obj_t self_in) { return ((ox_obj_cell_t *)OX_OBJ_TO_PTR(self_in))->obj; }
inline void ox_obj_cell_set(ox_obj_t self_in, ox_obj_t obj) { ((ox_obj_cell_t *)OX_OBJ_TO_PTR(self_in))->obj = obj; }
