// The module object: a header and the module's globals dict (the module type, the built-in
// module maps and import come with the import machinery).
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

typedef struct _ox_obj_module_t {
    ox_obj_base_t base;
    ox_obj_dict_t *globals;
} ox_obj_module_t;

inline ox_obj_dict_t *ox_obj_module_get_globals(ox_obj_t module) {
    return ((ox_obj_module_t *)OX_OBJ_TO_PTR(module))->globals;
}
