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
// The built-in modules of the core (py/modsys.cpp, py/modgc.cpp, py/modoxbel.cpp,
// py/modcollections.cpp).
extern const ox_obj_module_t ox_module_sys;
extern const ox_obj_module_t ox_module_gc;
extern const ox_obj_module_t ox_module_oxbel;
extern const ox_obj_module_t ox_module_collections;

// The attribute delegation of sys (its mutable attribute `path`), for names not in its table.
void ox_module_sys_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
// sys.path := ["", "/", "/lib"], as each interpreter start of the supervisor sets it.
void ox_sys_path_set_default(void);
// Attributes kept outside a module's table: keys is a 0-terminated list of names, values the
// matching words. A load fills dest[0]; a store (dest[1] the value, null to delete) writes the
// word and sets dest[0] to null. A name not in keys leaves dest untouched.
void ox_module_generic_attr(qstr attr, ox_obj_t *dest, const uint16_t *keys, ox_obj_t *values);

// The `__main__` module, whose dict is the interpreter's main dict; called at interpreter start.
void ox_module_main_init(ox_obj_dict_t *main_dict);
