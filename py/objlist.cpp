// Lists: the type record and printing (the sequence methods are built on top).
#include "py/objlist.h"
#include "py/oxprint.h"

static void list_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    const ox_obj_list_t *o = (const ox_obj_list_t *)o_in.p;
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    ox_print_str(print, "]");
}

constinit const ox_obj_type_with_slots_t<1> ox_type_list =
    ox_type_define(OX_QSTR_list, OX_TYPE_FLAG_NONE, OX_SLOT(print, list_print));
