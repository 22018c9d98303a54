// Closures: a function together with the cells of the enclosing variables it uses. A call
// passes the cells as leading positional arguments, where the compiler placed them.
#pragma once

#include "py/obj.h"

typedef struct _ox_obj_closure_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    size_t n_closed;
    ox_obj_t closed[];
} ox_obj_closure_t;

extern const ox_obj_type_with_slots_t<1> ox_type_closure;

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed);
