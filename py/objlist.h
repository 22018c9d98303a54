// The list object layout (the list type itself is built on top of it).
#pragma once

#include "py/obj.h"

typedef struct _ox_obj_list_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t len;
    ox_obj_t *items;
} ox_obj_list_t;

extern const ox_obj_type_with_slots_t<1> ox_type_list;
