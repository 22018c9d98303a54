// The runtime's state and its simplest services: interpreter start-up, name resolution over
// locals, globals and the built-in names, raising on behalf of native code, and the hand-over
// of import statements to the importer.
#include "py/runtime.h"

#include "py/builtin.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/pystack.h"

// Defines the interpreter's shared state object and the services built around that state. ox_init
// must run first: it fills the VM and thread fields that name lookup and imports read later. A
// lookup goes from locals to globals, then to the optional override dict and last to the built-in
// table, while stores and deletes touch just the current locals or globals. The raise helpers
// build an exception and leave through nlr_raise, so control does not come back to their caller.
ox_state_ctx_t ox_state_ctx;

// ---------------------------------------------------------------------------------------------
// Life cycle

static ox_obj_exception_t *new_fixed_exception(const ox_obj_type_t *type) {
    // Built from raw memory and initialize0 rather than by calling the type, because ox_init needs
    // these objects before locals and globals are set.
    ox_obj_exception_t *exc = (ox_obj_exception_t *)m_malloc(sizeof(ox_obj_exception_t));
    ox_obj_exception_initialize0(exc, type);
    return exc;
}

static ox_obj_dict_t *new_dict(size_t n) { return (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(n)); }

void ox_init(void) {
    // Comes before the steps below that use interned names, such as the __name__ key of the main
    // dict.
    qstr_init();
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    // The handler chain starts empty, so code that may raise needs an nlr_push around it first.
    OX_STATE_THREAD(nlr_top) = nullptr;
    OX_STATE_THREAD(nlr_jump_callback_top) = nullptr;

    OX_STATE_VM(ox_emergency_exception_obj) = new_fixed_exception(&ox_type_MemoryError);
    OX_STATE_VM(ox_emergency_traceback_obj) = m_malloc(sizeof(ox_obj_traceback_t));
    OX_STATE_VM(ox_kbd_exception) = new_fixed_exception(&ox_type_KeyboardInterrupt);
    OX_STATE_VM(ox_reload_exception) = new_fixed_exception(&ox_type_ReloadException);
    OX_STATE_VM(ox_optimise_value) = 0;

    ox_obj_dict_init(&OX_STATE_VM(ox_loaded_modules_dict), 3);
    ox_obj_dict_t *main = new_dict(1);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(main), OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    OX_STATE_VM(dict_main) = main;
    ox_module_main_init(main);
    OX_STATE_VM(ox_module_builtins_override_dict) = nullptr;
    // Locals and globals are the same dict at module level. ox_load_name compares the two pointers
    // to detect this, so both must be set to the same object.
    ox_locals_set(main);
    ox_globals_set(main);

    ox_obj_t empty = OX_OBJ_NEW_QSTR(OX_QSTR_);
    OX_STATE_VM(sys_mutable)[0] = ox_obj_new_list(1, &empty); // sys.path
    ox_obj_list_init(&OX_STATE_VM(ox_sys_argv_obj), 0);
}

void ox_deinit(void) {}

// ---------------------------------------------------------------------------------------------
// Names

static ox_map_elem_t *dict_lookup(ox_obj_dict_t *dict, qstr qst) { return ox_map_find_name(&dict->map, qst); }

// Yields a value or raises NameError, never null. When locals and globals are the same dict, the
// first search is skipped because ox_load_global would only repeat it.
ox_obj_t ox_load_name(qstr qst) {
    ox_obj_dict_t *locals = ox_locals_get();
    if (locals != ox_globals_get()) {
        ox_map_elem_t *elem = dict_lookup(locals, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ox_load_global(qst);
}

ox_obj_t ox_load_global(qstr qst) {
    ox_map_elem_t *elem = dict_lookup(ox_globals_get(), qst);
    // The override dict is null until something installs one. It is searched before the built-in
    // table, so an entry there shadows the built-in of the same name, while a module global still
    // wins over both.
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (elem == nullptr && override != nullptr) {
        elem = dict_lookup(override, qst);
    }
    if (elem == nullptr) {
        elem = dict_lookup(const_cast<ox_obj_dict_t *>(&ox_module_builtins_globals), qst);
    }
    if (elem == nullptr) {
        ox_raise_msg(&ox_type_NameError, OX_ERROR_TEXT("name not defined"));
    }
    return elem->value;
}

// Looks only in the override dict and then takes the built-in, so a global named __build_class__
// has no effect here.
ox_obj_t ox_load_build_class(void) {
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (override != nullptr) {
        ox_map_elem_t *elem = dict_lookup(override, OX_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return OX_ROM_PTR(&ox_builtin___build_class___obj);
}

void ox_store_name(qstr qst, ox_obj_t obj) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_locals_get()), OX_OBJ_NEW_QSTR(qst), obj);
}

void ox_store_global(qstr qst, ox_obj_t obj) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_globals_get()), OX_OBJ_NEW_QSTR(qst), obj);
}

// Works on the current locals alone: a name that is visible only through globals or the built-ins
// is not reached.
void ox_delete_name(qstr qst) { ox_obj_dict_delete(OX_OBJ_FROM_PTR(ox_locals_get()), OX_OBJ_NEW_QSTR(qst)); }

void ox_delete_global(qstr qst) { ox_obj_dict_delete(OX_OBJ_FROM_PTR(ox_globals_get()), OX_OBJ_NEW_QSTR(qst)); }

// ---------------------------------------------------------------------------------------------
// Raising

void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    // A null message gives an exception without arguments. No else is needed, since nlr_raise does
    // not return.
    if (msg == nullptr) {
        nlr_raise(ox_obj_new_exception(exc_type));
    }
    nlr_raise(ox_obj_new_exception_msg(exc_type, msg));
}

void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args) {
    nlr_raise(ox_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ox_raise_msg_vlist(exc_type, fmt, args);
}

// The text becomes the exception's single argument as it stands, without passing through a format
// string.
void ox_raise_msg_str(const ox_obj_type_t *exc_type, qstr text) {
    ox_raise_type_arg(exc_type, OX_OBJ_NEW_QSTR(text));
}

void ox_raise_ValueError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_ValueError, msg); }
void ox_raise_TypeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_TypeError, msg); }
void ox_raise_AttributeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_AttributeError, msg); }
void ox_raise_RuntimeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_RuntimeError, msg); }
void ox_raise_NotImplementedError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_NotImplementedError, msg); }

// A variadic function cannot hand its "..." on to another one, so each generated function starts
// its own va_list and passes that to ox_raise_msg_vlist. The type name is pasted on: ValueError
// becomes ox_type_ValueError.
#define OX_DEFINE_RAISE_VARG(fun_name, type_name) \
    void fun_name(ox_rom_error_text_t fmt, ...) { \
        va_list args; \
        va_start(args, fmt); \
        ox_raise_msg_vlist(&ox_type_##type_name, fmt, args); \
    }
OX_DEFINE_RAISE_VARG(ox_raise_ValueError_varg, ValueError)
OX_DEFINE_RAISE_VARG(ox_raise_TypeError_varg, TypeError)
OX_DEFINE_RAISE_VARG(ox_raise_IndexError_varg, IndexError)
OX_DEFINE_RAISE_VARG(ox_raise_NotImplementedError_varg, NotImplementedError)
OX_DEFINE_RAISE_VARG(ox_raise_OverflowError_varg, OverflowError)

void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    nlr_raise(ox_obj_new_exception_arg1(exc_type, arg));
}

void ox_raise_OSError(int errno_) { ox_raise_type_arg(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)); }

void ox_raise_OSError_errno_str(int errno_, ox_obj_t text) {
    ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(errno_), text};
    nlr_raise(ox_obj_new_exception_args(&ox_type_OSError, 2, args));
}

void ox_raise_StopIteration(ox_obj_t arg) {
    // Null means no value was given; None is a real value and is kept as the argument.
    if (arg == OX_OBJ_NULL) {
        nlr_raise(ox_obj_new_exception(&ox_type_StopIteration));
    }
    ox_raise_type_arg(&ox_type_StopIteration, arg);
}

void ox_raise_ZeroDivisionError(void) { ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero")); }

void ox_raise_TypeError_int_conversion(ox_obj_t) { ox_raise_TypeError(OX_ERROR_TEXT("can't convert to int")); }

void ox_raise_recursion_depth(void) {
    ox_raise_RuntimeError(OX_ERROR_TEXT("maximum recursion depth exceeded"));
}

ox_obj_t ox_make_raise_obj(ox_obj_t o) {
    if (ox_obj_is_exception_type(o)) {
        // A class is instantiated without arguments; its __new__ may answer anything.
        o = ox_call_function_0(o);
    }
    if (ox_obj_is_exception_instance(o)) {
        // Handlers read the native exception (traceback, value): an instance whose
        // __init__ has not built it yet cannot travel.
        ox_obj_assert_native_inited(o);
        return o;
    }
    // Also reached when calling the class produced something other than an exception. The
    // TypeError is returned, not raised, like the other results.
    return ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---------------------------------------------------------------------------------------------
// Imports

ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level) {
    // The order follows Python's __import__: name, globals, locals, fromlist, level. None is
    // passed in place of locals.
    ox_obj_t args[5] = {
        OX_OBJ_NEW_QSTR(name), OX_OBJ_FROM_PTR(ox_globals_get()), ox_const_none, fromlist, level,
    };
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (override != nullptr) {
        ox_map_elem_t *elem = dict_lookup(override, OX_QSTR___import__);
        if (elem != nullptr) {
            return ox_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return ox_builtin___import___default(5, args);
}

// The interned text `package.name`, assembled in a Python-stack buffer.
static qstr submodule_name(ox_obj_t package_name, qstr name) {
    size_t pkg_len;
    const byte *pkg = ox_obj_str_get_data(package_name, &pkg_len);
    size_t name_len;
    const byte *text = qstr_data(name, &name_len);
    // For "pkg" and "mod" the length is 3 + 1 + 3 = 7: the dot lands at index 3 and the name
    // starts at index 4. No terminating zero is written, so the length goes along when the text is
    // interned, which must happen before the buffer is freed.
    size_t len = pkg_len + 1 + name_len;
    char *buf = (char *)ox_pystack_alloc(len);
    memcpy(buf, pkg, pkg_len);
    buf[pkg_len] = '.';
    memcpy(buf + pkg_len + 1, text, name_len);
    qstr full = qstr_from_strn(buf, len);
    ox_pystack_free(buf);
    return full;
}

ox_obj_t ox_import_from(ox_obj_t module, qstr name) {
    ox_obj_t dest[2];
    ox_load_method_maybe(module, name, dest);
    // A non-null dest[1] is the object to bind, so the imported name must carry it along as a
    // bound method.
    if (dest[1] != OX_OBJ_NULL) {
        return ox_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != OX_OBJ_NULL) {
        return dest[0];
    }
    // Not an attribute: a package may have it as a submodule not imported yet.
    ox_load_method_maybe(module, OX_QSTR___path__, dest);
    // Without __path__ the module is not a package and can have no submodule to try.
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("can't import name %q"), name);
    }
    ox_obj_t package_name = ox_load_attr(module, OX_QSTR___name__);
    // By Python's convention a true fromlist asks for the submodule itself, not the top-level
    // package. Level 0 makes the import absolute, which fits because the name already includes the
    // package.
    return ox_import_name(submodule_name(package_name, name), ox_const_true, OX_OBJ_NEW_SMALL_INT(0));
}

void ox_import_all(ox_obj_t module) {
    ox_map_t *map = &ox_obj_module_get_globals(module)->map;
    ox_obj_t locals = OX_OBJ_FROM_PTR(ox_locals_get());
    // Walks the whole allocated table, not just the number of entries, because empty slots can lie
    // between filled ones.
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        ox_obj_t key = map->table[i].key;
        if (ox_obj_is_str(key)) {
            size_t len;
            const byte *name = ox_obj_str_get_data(key, &len);
            // The length is tested first so that an empty key is never indexed. Keys that are not
            // strings skip this test and are copied.
            if (len > 0 && name[0] == '_') {
                continue; // private names stay behind
            }
        }
        // A name already present in locals is replaced by the module's value.
        ox_obj_dict_store(locals, key, map->table[i].value);
    }
}
