// NoneType, the singleton type of Ellipsis, and `object`.
#include "py/argcheck.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Each type here fills a single slot: NoneType and the singleton type only print, while `object`
// only constructs, so other behaviour has to come from outside these records.
static void none_print(const ox_print_t *print, ox_obj_t, ox_print_kind_t kind) {
    ox_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

constinit const ox_obj_type_with_slots_t<1> ox_type_NoneType =
    ox_type_define(OX_QSTR_NoneType, OX_TYPE_FLAG_PRINT_JSON, OX_SLOT(print, none_print));

// The text is taken from the instance's name field, so this one print function serves any object
// laid out as a singleton; Ellipsis is the one defined here.
static void singleton_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "%q", ((const ox_obj_singleton_t *)self.p)->name);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_singleton =
    ox_type_define(OX_QSTR_, OX_TYPE_FLAG_NONE, OX_SLOT(print, singleton_print));

constinit const ox_obj_singleton_t ox_const_ellipsis_obj = {{&ox_type_singleton}, OX_QSTR_Ellipsis};

// Allocates a bare header under the type passed in, not a fixed ox_type_object, and refuses
// arguments.
static ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc_helper(sizeof(ox_obj_base_t), type));
}

constinit const ox_obj_type_with_slots_t<1> ox_type_object =
    ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(make_new, object_make_new));
