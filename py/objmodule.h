// Module objects and the built-in module maps: a module is a header and its globals dict.
// Implemented in py/objmodule.cpp; the import machinery (py/builtinimport.cpp) finds and
// loads modules through these.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

typedef struct _ox_obj_module_t {
    ox_obj_base_t base;
    ox_obj_dict_t *globals;
} ox_obj_module_t;

extern const ox_obj_type_with_slots_t<2> ox_type_module;

// The modules found by name before any file search, and those looked up only after it (so
// a file of the same name on the drive wins).
extern const ox_obj_dict_t ox_builtin_module_map;
extern const ox_obj_dict_t ox_builtin_extensible_module_map;

// A built-in module whose globals are a constant table in flash.
#define OX_DEFINE_CONST_MODULE(module_name, globals_dict) \
    constinit const ox_obj_module_t module_name = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&(globals_dict))}

inline ox_obj_dict_t *ox_obj_module_get_globals(ox_obj_t module) {
    return ((ox_obj_module_t *)OX_OBJ_TO_PTR(module))->globals;
}

// The module loaded under `name`, or a new one (with `__name__` set) stored in sys.modules.
ox_obj_t ox_obj_new_module(qstr module_name);
// The built-in module called `name` from the main or the extensible map, or null. A module
// with an `__init__` attribute has it called each time it is fetched this way.
ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible);
// The `__main__` module, whose dict is the interpreter's main dict; called at interpreter start.
void ox_module_main_init(ox_obj_dict_t *main_dict);
