// staticmethod(f) and classmethod(f): wrap exactly one object.
#include "py/objstaticmethod.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Wraps one object for staticmethod or classmethod. A single constructor serves both types, and
// the type it is passed, recorded in the header, is the only thing that tells the two kinds of
// wrapper apart, since their layout is the same.
static ox_obj_t static_class_method_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_static_class_method_t *o = ox_obj_malloc(ox_obj_static_class_method_t, type);
    o->fun = args[0];
    return OX_OBJ_FROM_PTR(o);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_staticmethod = ox_type_define(OX_QSTR_staticmethod,
    OX_TYPE_FLAG_NONE, OX_SLOT(make_new, static_class_method_make_new));
constinit const ox_obj_type_with_slots_t<1> ox_type_classmethod = ox_type_define(OX_QSTR_classmethod,
    OX_TYPE_FLAG_NONE, OX_SLOT(make_new, static_class_method_make_new));
