// The type `type`: every type record's header points here.
#include "py/obj.h"
#include "py/oxprint.h"

static void type_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<class '%q'>", (qstr)((const ox_obj_type_t *)self.p)->name);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_type =
    ox_type_define(OX_QSTR_type, OX_TYPE_FLAG_NONE, OX_SLOT(print, type_print));
