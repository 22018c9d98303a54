// The type `type`: every type record's header points here. Calling a type makes an
// instance through its constructor slot (run-time classes build on this).
#include "py/obj.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void type_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<class '%q'>", (qstr)((const ox_obj_type_t *)self.p)->name);
}

static ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *self = (const ox_obj_type_t *)self_in.p;
    if (!OX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ox_raise_TypeError(OX_ERROR_TEXT("can't create instance"));
    }
    return OX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

constinit const ox_obj_type_with_slots_t<2> ox_type_type =
    ox_type_define(OX_QSTR_type, OX_TYPE_FLAG_NONE, OX_SLOT(print, type_print), OX_SLOT(call, type_call));
