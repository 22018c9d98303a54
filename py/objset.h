// The set object: a header over one element table (py/map.h). Implemented in py/objset.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _ox_obj_set_t {
    ox_obj_base_t base;
    ox_set_t set;
} ox_obj_set_t;

extern const ox_obj_type_with_slots_t<6> ox_type_set;

// A set of the n items (its table sized for n to begin with).
ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items);
// Adds item if it is not there yet.
void ox_obj_set_store(ox_obj_t self_in, ox_obj_t item);
