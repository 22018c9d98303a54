// The property type: a getter, a setter and a deleter (each an object or None), run by
// attribute lookup and store. Implemented in py/objproperty.cpp.
#pragma once

#include <stddef.h>

#include "py/obj.h"

typedef struct _ox_obj_property_t {
    ox_obj_base_t base;
    ox_obj_t proxy[3]; // getter, setter, deleter
} ox_obj_property_t;

extern const ox_obj_type_with_slots_t<2> ox_type_property;

// A read-only property of a native type; pass ox_const_none for a missing accessor.
#define OX_DEFINE_CONST_PROPERTY(obj_name, getter, setter, deleter) \
    constinit const ox_obj_property_t obj_name = {{&ox_type_property}, {(getter), (setter), (deleter)}}

// The accessors and their count.
const ox_obj_t *ox_obj_property_get(ox_obj_t self_in, size_t *n_proxy);
