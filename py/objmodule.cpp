// Module objects: attribute access through the module dict (with a module-level
// `__getattr__`), printing, sys.modules registration, and the two built-in module maps.
// Built-in modules keep their dicts in flash; only `builtins` (through the override dict) and
// `__main__` (the interpreter's main dict) accept stores.
#include "py/objmodule.h"

#include "py/builtin.h"
#include "py/emitglue.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/state.h"

// ---------------------------------------------------------------------------------------------
// The module type

static void module_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_map_t *globals = &ox_obj_module_get_globals(self_in)->map;
    ox_map_elem_t *name = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_MAP_LOOKUP);
    ox_map_elem_t *file = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_MAP_LOOKUP);
    const char *name_text = name == nullptr ? "" : ox_obj_str_get_str(name->value);
    if (file != nullptr) {
        ox_printf(print, "<module '%s' from '%s'>", name_text, ox_obj_str_get_str(file->value));
    } else {
        ox_printf(print, "<module '%s'>", name_text);
    }
}

static void module_load_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_map_t *globals = &ox_obj_module_get_globals(self_in)->map;
    ox_map_elem_t *elem = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == OX_QSTR___getattr__) {
        return;
    }
    ox_map_elem_t *getattr = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(OX_QSTR___getattr__), OX_MAP_LOOKUP);
    if (getattr != nullptr) {
        dest[0] = ox_call_function_1(getattr->value, OX_OBJ_NEW_QSTR(attr));
    } else if (self_in == OX_OBJ_FROM_PTR(&ox_module_sys)) {
        ox_module_sys_attr(self_in, attr, dest);
    }
}

void ox_module_generic_attr(qstr attr, ox_obj_t *dest, const uint16_t *keys, ox_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; i++) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == OX_OBJ_NULL) {
            dest[0] = values[i];
        } else {
            values[i] = dest[1];
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
}

// Stores (dest[1] a value) and deletes (dest[1] null); dest[0] becomes null on success.
static void module_store_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_dict_t *globals = ox_obj_module_get_globals(self_in);
    if (globals->map.is_fixed) {
        if (self_in == OX_OBJ_FROM_PTR(&ox_module_sys)) {
            ox_module_sys_attr(self_in, attr, dest); // only its path can be assigned
            return;
        }
        if (globals != &ox_module_builtins_globals) {
            return; // a module in flash cannot be changed
        }
        globals = ox_builtins_override_dict();
    }
    if (dest[1] == OX_OBJ_NULL) {
        ox_obj_dict_delete(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(attr));
    } else {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(attr), dest[1]);
    }
    dest[0] = OX_OBJ_NULL;
}

static void module_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        module_load_attr(self_in, attr, dest);
    } else {
        module_store_attr(self_in, attr, dest);
    }
}

constinit const ox_obj_type_with_slots_t<2> ox_type_module =
    ox_type_define(OX_QSTR_module, OX_TYPE_FLAG_NONE, OX_SLOT(print, module_print), OX_SLOT(attr, module_attr));

ox_obj_t ox_obj_new_module(qstr module_name) {
    ox_map_t *loaded = &OX_STATE_VM(ox_loaded_modules_dict).map;
    ox_map_elem_t *elem = ox_map_lookup(loaded, OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value != OX_OBJ_NULL) {
        return elem->value;
    }
    // Room for the constant tables too: a module loaded from a file is the context its code
    // indexes (the tables are filled when the file is compiled or loaded).
    ox_module_context_t *module = (ox_module_context_t *)m_malloc0(sizeof(ox_module_context_t));
    module->base.type = &ox_type_module;
    module->globals = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(1));
    ox_obj_dict_store(OX_OBJ_FROM_PTR(module->globals), OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(module_name));
    // Looked up again: creating the dict may have grown sys.modules.
    ox_obj_t module_obj = OX_OBJ_FROM_PTR(module);
    ox_map_lookup(loaded, OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = module_obj;
    return module_obj;
}

// ---------------------------------------------------------------------------------------------
// Built-in modules

OX_DEFINE_CONST_MODULE(ox_module_builtins, ox_module_builtins_globals);

static constexpr ox_rom_map_elem_t future_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR___future__)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_annotations), ox_const_true},
};
static OX_DEFINE_CONST_DICT(future_globals, future_globals_table);
static OX_DEFINE_CONST_MODULE(ox_module___future__, future_globals);

// `__main__` is the one built-in module in RAM: its dict is each run's main dict.
static ox_obj_module_t ox_module___main__ = {{&ox_type_module}, nullptr};

void ox_module_main_init(ox_obj_dict_t *main_dict) { ox_module___main__.globals = main_dict; }

#define MODULE_ROW(name_qstr, module) {OX_OBJ_NEW_QSTR(name_qstr), OX_ROM_PTR(module)}

// Modules defined with their types and bindings.
extern const ox_obj_module_t ox_module_array;
extern const ox_obj_module_t ox_module_math;
extern const ox_obj_module_t ox_module_os;
extern const ox_obj_module_t ox_module_struct;
extern const ox_obj_module_t board_module, busio_module, microcontroller_module, rainbowio_module, supervisor_module,
    time_module;

// In this order: board, builtins, busio, gc, math, microcontroller, oxbel, os, rainbowio, struct,
// supervisor, sys, time, __future__, __main__.
static constexpr ox_rom_map_elem_t builtin_module_table[] = {
    MODULE_ROW(OX_QSTR_board, &board_module),
    MODULE_ROW(OX_QSTR_builtins, &ox_module_builtins),
    MODULE_ROW(OX_QSTR_busio, &busio_module),
    MODULE_ROW(OX_QSTR_gc, &ox_module_gc),
    MODULE_ROW(OX_QSTR_math, &ox_module_math),
    MODULE_ROW(OX_QSTR_microcontroller, &microcontroller_module),
    MODULE_ROW(OX_QSTR_oxbel, &ox_module_oxbel),
    MODULE_ROW(OX_QSTR_os, &ox_module_os),
    MODULE_ROW(OX_QSTR_rainbowio, &rainbowio_module),
    MODULE_ROW(OX_QSTR_struct, &ox_module_struct),
    MODULE_ROW(OX_QSTR_supervisor, &supervisor_module),
    MODULE_ROW(OX_QSTR_sys, &ox_module_sys),
    MODULE_ROW(OX_QSTR_time, &time_module),
    MODULE_ROW(OX_QSTR___future__, &ox_module___future__),
    MODULE_ROW(OX_QSTR___main__, &ox_module___main__),
};
OX_DEFINE_CONST_DICT(ox_builtin_module_map, builtin_module_table);

static constexpr ox_rom_map_elem_t builtin_extensible_module_table[] = {
    MODULE_ROW(OX_QSTR_array, &ox_module_array),
    MODULE_ROW(OX_QSTR_collections, &ox_module_collections),
};
OX_DEFINE_CONST_DICT(ox_builtin_extensible_module_map, builtin_extensible_module_table);

ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible) {
    if (module_name == OX_QSTR_usys) {
        module_name = OX_QSTR_sys;
    }
    const ox_obj_dict_t *map = extensible ? &ox_builtin_extensible_module_map : &ox_builtin_module_map;
    ox_map_elem_t *elem =
        ox_map_lookup(const_cast<ox_map_t *>(&map->map), OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP);
    if (elem == nullptr || !ox_obj_is_type(elem->value, &ox_type_module)) {
        return OX_OBJ_NULL;
    }
    ox_map_elem_t *init =
        ox_map_lookup(&ox_obj_module_get_globals(elem->value)->map, OX_OBJ_NEW_QSTR(OX_QSTR___init__), OX_MAP_LOOKUP);
    if (init != nullptr) {
        ox_call_function_0(init->value);
    }
    return elem->value;
}
